// Test support for the grammar tests: Rust text lexed into a stream whose
// tokens carry compiler-like preorder handles, invisible groups written as
// `__open ... __close` in the text, and helpers to read nodes back as text.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "source_fixture.h"
#include "syntax/syntax.h"
#include "tokens/same_token.h"
#include "tokens/text_printer.h"

namespace tf::grammar_test {

class Fixture : public test_support::Source {
public:
    Fixture() : Source("call-site") {}
    Span call_site() const { return context().call_site; }

    // Lexes `text`; the identifiers `__open` and `__close` become the
    // delimiters of an invisible group. Every tree gets the preorder handle
    // that the compiler bridge would give it.
    TokenStream lex(std::string_view text) {
        text_ = std::string(text);
        return test_support::read_invisible_groups(lex_file(text, "test.rs"), /*numbered=*/true);
    }

    // "LINE:COL" of a span, to compare with `at`.
    std::string where(Span span) const {
        const SpanInfo& i = context().source_map->info(span);
        return std::to_string(i.line) + ":" + std::to_string(i.column);
    }
    // "LINE:COL" of the `nth` occurrence of `needle` in the last lexed text.
    std::string at(std::string_view needle, size_t nth = 0) const {
        std::string found = test_support::line_column(text_, needle, nth);
        return found.empty() ? "not found" : found;
    }

    // The single item of `text`, kept until the next call; a parse failure
    // fails the test.
    const syntax::Item& item(std::string_view text) {
        stream_ = lex(text);
        auto r = syntax::parse_single_item(stream_, context());
        if (!r) {
            ADD_FAILURE() << "cannot parse `" << text << "`: " << r.error().message << " at "
                          << where(r.error().start);
            item_ = syntax::Item{syntax::RawItem{}};
        } else {
            item_ = r.take();
        }
        return item_;
    }
    // The diagnostic for `text`, as "MESSAGE @ LINE:COL".
    std::string item_error(std::string_view text) {
        stream_ = lex(text);
        auto r = syntax::parse_single_item(stream_, context());
        if (r) return "parsed";
        return r.error().message + " @ " + where(r.error().start);
    }
    const TokenStream& stream() const { return stream_; }

private:
    std::string text_;
    TokenStream stream_;
    syntax::Item item_{syntax::RawItem{}};
};

inline std::string text(const TokenStream& s) { return to_text(s); }
inline std::string text(TokenRange r) { return r.empty() ? std::string() : to_text(*r.stream, r.begin, r.end); }

template <class Node>
std::string text_of(const Node& node) {
    return to_text(syntax::to_tokens(node));
}

// Whether `printed` is `original` token for token: kind, text, spacing,
// delimiter, spans and handles.
inline ::testing::AssertionResult same_tokens(const TokenStream& printed, const TokenStream& original) {
    if (printed.size() != original.size()) {
        return ::testing::AssertionFailure() << "sizes differ: " << printed.size() << " vs " << original.size()
                                             << "\n  printed:  " << to_text(printed)
                                             << "\n  original: " << to_text(original);
    }
    for (size_t i = 0; i < printed.size(); ++i) {
        if (!same_token(printed, i, original, i)) {
            return ::testing::AssertionFailure() << "token " << i << " differs\n  printed:  " << to_text(printed)
                                                 << "\n  original: " << to_text(original);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tf::grammar_test
