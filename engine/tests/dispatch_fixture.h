// Test support for the dispatcher's tests: one expansion of
// #[target_feature_dispatch(...)] on Rust text, read back as words, and its
// compile errors without the one for targets without the standard library
// that every runtime-dispatched module starts with.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "container_fixture.h"
#include "entry/entry.h"

namespace tf::testing_support {

// The words of a text that may leave braces open: the head of an item.
inline std::string head_words(Fixture& fixture, std::string text) {
    const long open = std::count(text.begin(), text.end(), '{') - std::count(text.begin(), text.end(), '}');
    for (long i = 0; i < open; ++i) text += " }";
    const std::string words = fixture.words(text);
    return words.substr(0, words.size() - 2 * static_cast<size_t>(std::max(open, 0L)));
}

struct Dispatched {
    Fixture fixture;
    TokenStream out;
    Dispatched(const std::string& args, const std::string& module) {
        TokenStream arg_tokens = fixture.lex("args", args);
        out = target_feature_dispatch(arg_tokens, fixture.lex("item", module), fixture.context());
    }
    std::string words() const { return Fixture::words_of(out); }
    // Without the no_std gate, which every expanded module starts with.
    std::vector<CompileError> errors() const {
        std::vector<CompileError> found;
        for (const CompileError& e : fixture.errors(out))
            if (e.message.find("which this target lacks") == std::string::npos) found.push_back(e);
        return found;
    }
    // Whether the expansion holds `rust`, which may leave braces open.
    bool has(const std::string& rust) { return words().find(head_words(fixture, rust)) != std::string::npos; }
};

}  // namespace tf::testing_support
