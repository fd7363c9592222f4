// Parsing throughput (MB of source text per second, tokens lexed
// beforehand): the library/ tree of Debian's rust-src package, and a
// generated module at 1 MB and 10 MB (the cost must grow linearly); and the
// whole expansion of that module (parse, rewrite, print), once with every
// token handed over eagerly and once through the C ABI with the bridge
// simulator handing over groups only when the engine asks, as the compiler
// runs it.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "abi/wire.h"
#include "bridge_simulator.h"
#include "context.h"
#include "corpus.h"
#include "entry/entry.h"
#include "syntax/syntax.h"
#include "tool_support/lexer.h"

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

// A module of ordinary code of about `bytes` bytes.
std::string module_text(size_t bytes) {
    std::string text = "pub mod generated {\n";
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
    return text;
}

// The text that `make` returns, lexed once under `key` and kept for the
// life of the process.
template <class Make>
const Lexed& lexed(const std::string& key, Make make) {
    static std::map<std::string, Lexed> cache;
    static tf::SourceMap map;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::string text = make();
    Lexed out;
    out.bytes = text.size();
    auto tokens = tf::lex(text, map, map.add_file(key));
    if (tokens) out.streams.push_back(tokens.take());
    return cache.emplace(key, std::move(out)).first->second;
}

// The generated module as a file, behind an inner doc comment.
const Lexed& generated_module(size_t bytes) {
    return lexed("file-" + std::to_string(bytes), [&] { return "//! Generated.\n" + module_text(bytes); });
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

// What #[unsafe_target_feature("avx2")] on the generated module costs when
// the engine is handed every token eagerly: the module is parsed, every
// method rewritten and everything printed, from tokens lexed once outside
// the loop. Function bodies are parsed and copied here, which the lazy
// bridge spares the engine inside the compiler.
void BM_ExpandGeneratedModuleEager(benchmark::State& state) {
    size_t bytes = static_cast<size_t>(state.range(0)) << 20;
    const Lexed& module = lexed("module-" + std::to_string(bytes), [&] { return module_text(bytes); });
    const Lexed& args = lexed("args", [] { return std::string("\"avx2\""); });
    if (module.streams.empty() || args.streams.empty()) {
        state.SkipWithError("cannot lex the generated module");
        return;
    }
    tf::Context context{tf::Span{0}, nullptr};
    for (auto _ : state) {
        tf::TokenStream out = tf::unsafe_target_feature(args.streams[0], module.streams[0], context);
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * module.bytes));
}
BENCHMARK(BM_ExpandGeneratedModuleEager)->ArgName("MB")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The generated module expanded as the compiler drives it: the request
// carries the top level of both streams, the simulator answers the engine's
// requests for groups and texts as the bridge does, and the engine writes
// its response. Only the compiler's own calls are left out (building the
// request's trees and rebuilding the response).
void expand_through_bridge(benchmark::State& state, uint32_t entry, const char* args_name, const char* args_text) {
    size_t bytes = static_cast<size_t>(state.range(0)) << 20;
    const Lexed& module = lexed("module-" + std::to_string(bytes), [&] { return module_text(bytes); });
    const Lexed& args = lexed(args_name, [&] { return std::string(args_text); });
    if (module.streams.empty() || args.streams.empty()) {
        state.SkipWithError("cannot lex the generated module");
        return;
    }
    size_t groups = 0, texts = 0;
    for (auto _ : state) {
        tf::simulator::BridgeSimulator bridge(args.streams[0], module.streams[0]);
        auto call = bridge.call(entry);
        if (call.status != tf::wire::ABI_OK) {
            state.SkipWithError("tf_abi_expand failed");
            return;
        }
        benchmark::DoNotOptimize(call.response.data());
        groups = bridge.groups_fetched().size();
        texts = bridge.texts_fetched().size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * module.bytes));
    state.counters["groups_fetched"] = static_cast<double>(groups);
    state.counters["texts_fetched"] = static_cast<double>(texts);
}

void BM_ExpandGeneratedModuleThroughBridge(benchmark::State& state) {
    expand_through_bridge(state, tf::wire::ENTRY_UNSAFE_TARGET_FEATURE, "args", "\"avx2\"");
}
BENCHMARK(BM_ExpandGeneratedModuleThroughBridge)->ArgName("MB")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The same module under #[unsafe_target_feature_specialize] with three
// copies: what the engine adds for an output three times the input.
void BM_SpecializeGeneratedModuleThroughBridge(benchmark::State& state) {
    expand_through_bridge(state, tf::wire::ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE, "args-3",
                          "\"sse2\", \"avx2\", \"avx2,fma\"");
}
BENCHMARK(BM_SpecializeGeneratedModuleThroughBridge)->ArgName("MB")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
