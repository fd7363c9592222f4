// The one entry point of the benchmark binary; every bench/*.cpp registers
// its benchmarks with it.
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

// glibc maps every block above its mmap threshold afresh and unmaps it on
// free, so a benchmark of large inputs would mostly time the kernel's page
// faults. Keeping freed memory for reuse measures the code instead.
const bool kReuseMemory = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
