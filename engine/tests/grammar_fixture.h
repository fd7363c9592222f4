// Test support for the grammar tests: Rust text lexed into a stream whose
// tokens carry compiler-like preorder handles, invisible groups written as
// `__open ... __close` in the text, and helpers to read nodes back as text.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "lexer/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "tokens/source_map.h"
#include "tokens/text_printer.h"
#include "tokens/token_stream.h"

namespace tf::grammar_test {

class Fixture {
public:
    Fixture() {
        uint32_t file = map_.add_file("call-site");
        context_.call_site = map_.add(SpanInfo{file, 1, 1, 1, 2});
        context_.source_map = &map_;
    }
    const Context& context() const { return context_; }
    Span call_site() const { return context_.call_site; }

    // Lexes `text`; the identifiers `__open` and `__close` become the
    // delimiters of an invisible group. Every tree gets the preorder handle
    // that the compiler bridge would give it.
    TokenStream lex(std::string_view text) {
        text_ = std::string(text);
        auto lexed = tf::lex(text, map_, map_.add_file("test.rs"));
        if (!lexed) {
            ADD_FAILURE() << "cannot lex: " << lexed.error().message;
            return TokenStream();
        }
        const TokenStream& s = lexed.value();
        TokenStream out;
        std::vector<size_t> opens;
        uint32_t handle = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const Token& t = s[i];
            if (t.kind == TokenKind::Ident && s.text(i) == "__open") {
                opens.push_back(out.open_group(Delimiter::None, t.span, t.span, handle++));
            } else if (t.kind == TokenKind::Ident && s.text(i) == "__close") {
                out.close_group(opens.back(), t.span);
                opens.pop_back();
            } else if (t.kind == TokenKind::Open) {
                opens.push_back(out.open_group(t.delimiter, t.span, t.whole_span, handle++));
            } else if (t.kind == TokenKind::Close) {
                out.close_group(opens.back(), t.span);
                opens.pop_back();
            } else {
                out.append(s, i, i + 1);
                out.mutable_token(out.size() - 1).handle = handle++;
            }
        }
        return out;
    }

    // "LINE:COL" of a span, to compare with `at`.
    std::string where(Span span) const {
        const SpanInfo& i = map_.info(span);
        return std::to_string(i.line) + ":" + std::to_string(i.column);
    }
    // "LINE:COL" of the `nth` occurrence of `needle` in the last lexed text.
    std::string at(std::string_view needle, size_t nth = 0) const {
        size_t offset = text_.find(needle);
        for (size_t k = 0; k < nth && offset != std::string::npos; ++k) offset = text_.find(needle, offset + 1);
        if (offset == std::string::npos) return "not found";
        size_t line = 1, col = 1;
        for (size_t k = 0; k < offset; ++k) {
            if (text_[k] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        return std::to_string(line) + ":" + std::to_string(col);
    }

    // The single item of `text`, kept until the next call; a parse failure
    // fails the test.
    const syntax::Item& item(std::string_view text) {
        stream_ = lex(text);
        auto r = syntax::parse_single_item(stream_, context_);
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
        auto r = syntax::parse_single_item(stream_, context_);
        if (r) return "parsed";
        return r.error().message + " @ " + where(r.error().start);
    }
    const TokenStream& stream() const { return stream_; }

private:
    SourceMap map_;
    Context context_;
    std::string text_;
    TokenStream stream_;
    syntax::Item item_{syntax::RawItem{}};
};

inline std::string text(const TokenStream& s) { return to_text(s); }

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
        const Token& a = printed[i];
        const Token& b = original[i];
        bool same = a.kind == b.kind && a.span == b.span && a.handle == b.handle && a.raw == b.raw;
        if (a.kind == TokenKind::Punct) same = same && a.text_offset == b.text_offset && a.spacing == b.spacing;
        if (a.kind == TokenKind::Ident || a.kind == TokenKind::Literal) same = same && printed.text(i) == original.text(i);
        if (a.kind == TokenKind::Open || a.kind == TokenKind::Close) {
            same = same && a.delimiter == b.delimiter && a.extent == b.extent;
        }
        if (a.kind == TokenKind::Open) same = same && a.whole_span == b.whole_span;
        if (!same) {
            return ::testing::AssertionFailure() << "token " << i << " differs\n  printed:  " << to_text(printed)
                                                 << "\n  original: " << to_text(original);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tf::grammar_test
