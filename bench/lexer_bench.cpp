// Lexing throughput: the library/ tree of Debian's rust-src package, and a
// generated module at 1 MB and 10 MB (the cost must grow linearly).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "tool_support/lexer.h"

namespace {

// The files are read on the first call and kept for the life of the process, so disk reads stay
// outside the timed loop. The list is empty when the package is not installed.
const std::vector<std::string>& library_corpus() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> texts;
        for (const auto& p : bench::library_paths()) texts.push_back(bench::read_file(p));
        return texts;
    }();
    return files;
}

// A module of ordinary code of about `bytes` bytes.
const std::string& generated_module(size_t bytes) {
    // Callers hold a reference to the cached text. That works because std::map never moves its
    // elements when another size is inserted.
    static std::map<size_t, std::string> cache;
    auto it = cache.find(bytes);
    if (it != cache.end()) return it->second;
    std::string text = "//! Generated.\npub mod generated {\n";
    // The size is tested before each item, so the text passes `bytes` by at most one item and the
    // closing brace. The counter keeps the item names distinct.
    for (size_t n = 0; text.size() < bytes; ++n) {
        std::string i = std::to_string(n);
        text += "    /// Item " + i + ", with a doc comment.\n"
                "    #[derive(Clone, Debug)]\n"
                "    pub struct S" + i + "<'a, T: ?Sized + 'a> { data: &'a T, count: u64 }\n"
                "    impl<'a, T: ?Sized> S" + i + "<'a, T> {\n"
                "        pub fn get_" + i + "(&self, x: u32) -> Option<u64> {\n"
                "            let mask = 0xFF_u64 << (x % 8); /* shift */\n"
                "            if self.count >= 1_000 { return None; }\n"
                "            Some(self.count.wrapping_mul(3) & mask) // done\n"
                "        }\n"
                "    }\n"
                "    const NAME_" + i + ": &str = \"name \\\"" + i + "\\\"\"; static R: &str = r#\"raw\"#;\n";
    }
    text += "}\n";
    return cache.emplace(bytes, std::move(text)).first->second;
}

void BM_LexLibraryCorpus(benchmark::State& state) {
    const auto& files = library_corpus();
    if (files.empty()) {
        state.SkipWithError(bench::kNoLibrary);
        return;
    }
    // One iteration lexes the whole corpus, so its total size is what each iteration counts for
    // below.
    size_t bytes = 0;
    for (const auto& f : files) bytes += f.size();
    for (auto _ : state) {
        for (const auto& f : files) {
            // A new map for each file keeps sources from piling up over the iterations; building
            // it is part of the measured time.
            tf::SourceMap map;
            auto result = tf::lex(f, map, map.add_file("corpus.rs"));
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_LexLibraryCorpus)->Unit(benchmark::kMillisecond);

void BM_LexGeneratedModule(benchmark::State& state) {
    // The argument is in units of 2^20 bytes: 10 gives 10 << 20 = 10485760. Generating the text
    // happens before the loop and is not timed.
    const std::string& text = generated_module(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        tf::SourceMap map;
        auto result = tf::lex(text, map, map.add_file("generated.rs"));
        if (!result.ok()) {
            state.SkipWithError("the generated module does not lex");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // The fit uses the real length of the text, which is slightly above the requested size.
    state.SetComplexityN(static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LexGeneratedModule)->Arg(1)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
