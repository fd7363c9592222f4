// `for_target_feature` selection: one item of a specialized module carrying
// N marks that all name a feature of the copy. The cost must grow linearly
// with N (the fitted complexity is printed after the runs).
#include <benchmark/benchmark.h>

#include <string>

#include "context.h"
#include "lexer/lexer.h"
#include "entry/entry.h"
#include "tokens/source_map.h"

namespace {

void BM_SelectManyMarks(benchmark::State& state) {
    const auto marks = static_cast<size_t>(state.range(0));
    std::string module = "mod m {\n";
    for (size_t i = 0; i < marks; ++i) module += "    #[for_target_feature(\"avx2\")]\n";
    module += "    pub fn f() {}\n}\n";

    tf::SourceMap map;
    auto args = tf::lex("\"sse2\", \"avx2\"", map, map.add_file("args.rs"));
    auto item = tf::lex(module, map, map.add_file("module.rs"));
    if (!args || !item) {
        state.SkipWithError("the module does not lex");
        return;
    }
    const tf::Context context{tf::Span{0}, nullptr};
    for (auto _ : state) {
        tf::TokenStream out = tf::unsafe_target_feature_specialize(*args, *item, context);
        benchmark::DoNotOptimize(out.size());
    }
    state.SetComplexityN(static_cast<int64_t>(marks));
}
BENCHMARK(BM_SelectManyMarks)
    ->ArgName("marks")
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(80000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace
