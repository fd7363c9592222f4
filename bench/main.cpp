// The one entry point of the benchmark binary; every bench/*.cpp registers
// its benchmarks with it.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
