// What every test fixture that lexes Rust text needs: a source map with a
// call site of its own, lexing that fails the test on bad input, invisible
// groups written as `__open ... __close`, needles located in the text, and
// token streams read back as words.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "lexer/lexer.h"
#include "syntax/syntax.h"
#include "tokens/source_map.h"
#include "tokens/token_stream.h"

namespace tf::test_support {

// A source map whose call site is line 1, column 1 of the file `call_site`.
class Source {
public:
    explicit Source(const char* call_site) {
        uint32_t file = map_.add_file(call_site);
        context_.call_site = map_.add(SpanInfo{file, 1, 1, 1, 2});
        context_.source_map = &map_;
    }

    const Context& context() const { return context_; }
    SourceMap& map() { return map_; }
    // "FILE:LINE:COL".
    std::string location(Span span) const { return map_.location(span); }

    // `text` lexed as the file `file`; a lex failure fails the test.
    TokenStream lex_file(std::string_view text, const std::string& file) {
        Result<TokenStream> tokens = tf::lex(text, map_, map_.add_file(file));
        if (!tokens) {
            ADD_FAILURE() << "cannot lex " << file << ": " << tokens.error().message << "\n" << text;
            return TokenStream();
        }
        return tokens.take();
    }

    // Keeps `tokens` for the fixture's life, for syntax trees that refer to it.
    const TokenStream& keep(TokenStream tokens) {
        kept_.push_back(std::move(tokens));
        return kept_.back();
    }

private:
    SourceMap map_;
    Context context_;
    std::deque<TokenStream> kept_;
};

// `s` with the identifiers `__open` and `__close` turned into the delimiters
// of an invisible group, as a `macro_rules!` fragment arrives. With
// `numbered`, every tree gets the preorder handle the compiler bridge would
// give it; otherwise tokens keep their own.
inline TokenStream read_invisible_groups(const TokenStream& s, bool numbered) {
    TokenStream out;
    std::vector<size_t> opens;
    uint32_t next = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const Token& t = s[i];
        bool marker = t.kind == TokenKind::Ident && !t.raw;
        if (marker && s.text(i) == "__open") {
            opens.push_back(out.open_group(Delimiter::None, t.span, t.span, numbered ? next++ : kNoHandle));
        } else if (t.kind == TokenKind::Open) {
            opens.push_back(out.open_group(t.delimiter, t.span, t.whole_span, numbered ? next++ : t.handle));
        } else if ((marker && s.text(i) == "__close") || t.kind == TokenKind::Close) {
            if (opens.empty()) {
                ADD_FAILURE() << "unbalanced __close";
                continue;
            }
            out.close_group(opens.back(), t.span);
            opens.pop_back();
        } else {
            out.append(s, i, i + 1);
            if (numbered) out.mutable_token(out.size() - 1).handle = next++;
        }
    }
    if (!opens.empty()) ADD_FAILURE() << "unbalanced __open";
    return out;
}

// "LINE:COL" of the `nth` occurrence of `needle` in `text`, columns in
// characters as the lexer counts them; "" when there is none.
inline std::string line_column(std::string_view text, std::string_view needle, size_t nth = 0) {
    size_t offset = text.find(needle);
    for (size_t k = 0; k < nth && offset != std::string_view::npos; ++k) offset = text.find(needle, offset + 1);
    if (offset == std::string_view::npos) return "";
    size_t line = 1, column = 1;
    for (size_t k = 0; k < offset; ++k) {
        if (text[k] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// Every token as one word, groups with their delimiters, so that
// comparisons see the tokens and not the spacing between them. Invisible
// delimiters are left out, or written `__open` and `__close` with
// `mark_invisible`.
inline std::string words_of(const TokenStream& s, bool mark_invisible = false) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const Token& t = s[i];
        std::string word;
        switch (t.kind) {
            case TokenKind::Ident: word = std::string(t.raw ? "r#" : "") + std::string(s.text(i)); break;
            case TokenKind::Literal: word = std::string(s.text(i)); break;
            case TokenKind::Punct: word = std::string(1, t.punct()); break;
            case TokenKind::Open:
            case TokenKind::Close: {
                const char* invisible = mark_invisible ? (t.kind == TokenKind::Open ? "__open" : "__close") : "";
                static const char* kOpen[] = {"(", "[", "{"};
                static const char* kClose[] = {")", "]", "}"};
                word = t.delimiter == Delimiter::None
                           ? invisible
                           : (t.kind == TokenKind::Open ? kOpen : kClose)[static_cast<int>(t.delimiter)];
                break;
            }
        }
        if (word.empty()) continue;
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// A `::core::compile_error!{"..."}` invocation in an output.
struct EmittedError {
    std::string message;  // the literal's value
    Span span;            // of the invocation's first token
};

// The compile-error invocations of an output, in order.
inline std::vector<EmittedError> compile_errors(const TokenStream& out) {
    std::vector<EmittedError> found;
    for (size_t i = 0; i + 8 < out.size(); ++i) {
        if (out[i + 5].kind == TokenKind::Ident && out.text(i + 5) == "compile_error" &&
            out[i].kind == TokenKind::Punct && out[i + 8].kind == TokenKind::Literal) {
            auto message = syntax::string_literal_value(out.text(i + 8));
            found.push_back({message ? *message : "?", out[i].span});
        }
    }
    return found;
}

}  // namespace tf::test_support
