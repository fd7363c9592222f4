// Test support for the container, specializer and expansion tests: Rust text
// lexed under a file name (kept for locating needles), one token text per
// word for comparisons, and the compile errors of an output read back with
// their locations.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "entry/entry.h"
#include "base/diagnostic.h"
#include "source_fixture.h"
#include "syntax/syntax.h"

namespace tf::testing_support {

struct CompileError {
    std::string message;
    std::string location;  // FILE:LINE:COL of the invocation's first token
    friend bool operator==(const CompileError&, const CompileError&) = default;
    friend std::ostream& operator<<(std::ostream& os, const CompileError& e) {
        return os << e.location << ": " << e.message;
    }
};

class Fixture : public test_support::Source {
public:
    Fixture() : Source("call-site") {}

    // Lexes `text` as the file `name`; a lex failure fails the test. The
    // words `__open` and `__close` delimit an invisible group, as a
    // `macro_rules!` fragment arrives.
    TokenStream lex(const std::string& name, std::string_view text) {
        sources_[name] = std::string(text);
        return test_support::read_invisible_groups(lex_file(text, name), /*numbered=*/false);
    }

    // "NAME:LINE:COL" of the `nth` occurrence of `needle` in the file's text.
    std::string at(const std::string& name, std::string_view needle, size_t nth = 0) const {
        std::string found = test_support::line_column(sources_.at(name), needle, nth);
        if (found.empty()) {
            ADD_FAILURE() << "`" << needle << "` not in " << name;
            return "?";
        }
        return name + ":" + found;
    }

    std::string call_site() const { return "call-site:1:1"; }

    // Expected Rust text in the form of words().
    std::string words(std::string_view text) {
        return words_of(lex("expected-" + std::to_string(++expected_count_), text));
    }

    static std::string words_of(const TokenStream& s) { return test_support::words_of(s); }

    // The `::core::compile_error!{"..."}` invocations of an output, in order.
    std::vector<CompileError> errors(const TokenStream& out) const {
        std::vector<CompileError> found;
        for (const test_support::EmittedError& e : test_support::compile_errors(out))
            found.push_back({e.message, location(e.span)});
        return found;
    }

private:
    std::map<std::string, std::string> sources_;
    int expected_count_ = 0;
};

// The attribute that the function rewriter adds for `literal` (as written).
inline std::string tf_attr(const std::string& literal = "\"avx2\"") {
    return "#[target_feature(enable = " + literal + ")]";
}

// A compile-error invocation with `message`, as Rust text for words().
inline std::string compile_error_words(const std::string& message) {
    std::string escaped;
    for (char c : message) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return "::core::compile_error!{\"" + escaped + "\"}";
}

// An item under #[unsafe_target_feature("avx2")], through the macro's entry.
struct Annotated {
    Fixture fixture;
    TokenStream out;
    explicit Annotated(const std::string& item) {
        TokenStream args = fixture.lex("args", "\"avx2\"");
        out = unsafe_target_feature(args, fixture.lex("item", item), fixture.context());
    }
    std::string words() const { return Fixture::words_of(out); }
};

}  // namespace tf::testing_support
