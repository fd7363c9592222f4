// Parsing throughput (MB of source text per second, tokens lexed
// beforehand): the library/ tree of Debian's rust-src package, and a
// generated module at 1 MB and 10 MB (the cost must grow linearly).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "context.h"
#include "corpus.h"
#include "lexer/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"

namespace {

struct Lexed {
    size_t bytes = 0;
    std::vector<tf::TokenStream> streams;
};

const Lexed& library_streams() {
    static const Lexed lexed = [] {
        Lexed out;
        tf::SourceMap map;
        tf::Context context{tf::Span{0}, &map};
        for (const auto& p : bench::library_paths()) {
            std::string text = bench::read_file(p);
            auto tokens = tf::lex(text, map, map.add_file(p));
            if (!tokens) continue;
            // Only files that parse (the few the compiler rejects do not).
            if (!tf::syntax::parse_file(tokens.value(), context)) continue;
            out.bytes += text.size();
            out.streams.push_back(tokens.take());
        }
        return out;
    }();
    return lexed;
}

// A module of ordinary code of about `bytes` bytes, lexed.
const Lexed& generated_module(size_t bytes) {
    static std::map<size_t, Lexed> cache;
    auto it = cache.find(bytes);
    if (it != cache.end()) return it->second;
    std::string text = "//! Generated.\npub mod generated {\n";
    for (size_t n = 0; text.size() < bytes; ++n) {
        std::string i = std::to_string(n);
        text += "    /// Item " + i + ", with a doc comment.\n"
                "    #[derive(Clone, Debug)]\n"
                "    pub struct S" + i + "<'a, T: ?Sized + 'a> { data: &'a T, count: u64 }\n"
                "    impl<'a, T: ?Sized> Tr<'a> for S" + i + "<'a, T> where T: Iterator<Item = u8> {\n"
                "        type Out = Vec<Option<&'a T>>;\n"
                "        pub fn get_" + i + "(&self, x: u32, mut y: impl Fn(u8) -> u8) -> Option<u64> {\n"
                "            let mask = 0xFF_u64 << (x % 8);\n"
                "            Some(self.count.wrapping_mul(3) & mask)\n"
                "        }\n"
                "    }\n"
                "    const NAME_" + i + ": &str = \"name\"; static R: [u8; 2] = [1, 2];\n";
    }
    text += "}\n";
    static tf::SourceMap map;
    Lexed lexed;
    lexed.bytes = text.size();
    auto tokens = tf::lex(text, map, map.add_file("generated.rs"));
    if (tokens) lexed.streams.push_back(tokens.take());
    return cache.emplace(bytes, std::move(lexed)).first->second;
}

void run(benchmark::State& state, const Lexed& lexed, bool print) {
    tf::Context context{tf::Span{0}, nullptr};
    for (auto _ : state) {
        for (const tf::TokenStream& s : lexed.streams) {
            auto file = tf::syntax::parse_file(s, context);
            if (!file) {
                state.SkipWithError(file.error().message.c_str());
                return;
            }
            if (print) {
                tf::TokenStream out;
                for (const auto& item : file.value().items) tf::syntax::print(item, out);
                benchmark::DoNotOptimize(out.size());
            }
            benchmark::DoNotOptimize(file.value().items.size());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lexed.bytes));
}

void BM_ParseLibraryCorpus(benchmark::State& state) {
    const Lexed& lexed = library_streams();
    if (lexed.streams.empty()) {
        state.SkipWithError(bench::kNoLibrary);
        return;
    }
    run(state, lexed, state.range(0) != 0);
}
BENCHMARK(BM_ParseLibraryCorpus)->ArgName("print")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParseGeneratedModule(benchmark::State& state) {
    run(state, generated_module(static_cast<size_t>(state.range(0)) << 20), state.range(1) != 0);
}
BENCHMARK(BM_ParseGeneratedModule)
    ->ArgNames({"MB", "print"})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
