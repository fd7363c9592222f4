// Test support for the container, specializer and expansion tests: Rust text
// lexed under a file name, one token text per word for comparisons, and the
// compile errors of an output read back with their locations.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "lexer/lexer.h"
#include "parse/diagnostic.h"
#include "syntax/parse.h"
#include "tokens/source_map.h"
#include "tokens/token_stream.h"

namespace tf::testing_support {

struct CompileError {
    std::string message;
    std::string location;  // FILE:LINE:COL of the invocation's first token
    friend bool operator==(const CompileError&, const CompileError&) = default;
    friend std::ostream& operator<<(std::ostream& os, const CompileError& e) {
        return os << e.location << ": " << e.message;
    }
};

class Fixture {
public:
    Fixture() {
        uint32_t file = map_.add_file("call-site");
        context_.call_site = map_.add(SpanInfo{file, 1, 1, 1, 2});
        context_.source_map = &map_;
    }

    const Context& context() const { return context_; }
    SourceMap& map() { return map_; }

    // Lexes `text` as the file `name`; a lex failure fails the test. The
    // words `__open` and `__close` delimit an invisible group, as a
    // `macro_rules!` fragment arrives.
    TokenStream lex(const std::string& name, std::string_view text) {
        sources_[name] = std::string(text);
        Result<TokenStream> tokens = tf::lex(text, map_, map_.add_file(name));
        if (!tokens) {
            ADD_FAILURE() << "cannot lex " << name << ": " << tokens.error().message;
            return TokenStream();
        }
        return with_invisible_groups(*tokens);
    }

    // "NAME:LINE:COL" of the `nth` occurrence of `needle` in the file's text.
    std::string at(const std::string& name, std::string_view needle, size_t nth = 0) const {
        const std::string& text = sources_.at(name);
        size_t offset = text.find(needle);
        for (size_t i = 0; i < nth && offset != std::string::npos; ++i)
            offset = text.find(needle, offset + 1);
        if (offset == std::string::npos) {
            ADD_FAILURE() << "`" << needle << "` not in " << name;
            return "?";
        }
        size_t line = 1, column = 1;
        for (size_t i = 0; i < offset; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        return name + ":" + std::to_string(line) + ":" + std::to_string(column);
    }

    std::string location(Span span) const { return map_.location(span); }
    std::string call_site() const { return "call-site:1:1"; }

    // Expected Rust text in the form of words().
    std::string words(std::string_view text) {
        return words_of(lex("expected-" + std::to_string(++expected_count_), text));
    }

private:
    static TokenStream with_invisible_groups(const TokenStream& s) {
        TokenStream out;
        std::vector<size_t> opens;
        for (size_t i = 0; i < s.size(); ++i) {
            const Token& t = s[i];
            bool marker = t.kind == TokenKind::Ident && !t.raw;
            if (marker && s.text(i) == "__open") {
                opens.push_back(out.open_group(Delimiter::None, t.span, t.span));
            } else if (t.kind == TokenKind::Open) {
                opens.push_back(out.open_group(t.delimiter, t.span, t.whole_span, t.handle));
            } else if ((marker && s.text(i) == "__close") || t.kind == TokenKind::Close) {
                if (opens.empty()) {
                    ADD_FAILURE() << "unbalanced __close";
                    continue;
                }
                out.close_group(opens.back(), t.span);
                opens.pop_back();
            } else {
                out.append(s, i, i + 1);
            }
        }
        if (!opens.empty()) ADD_FAILURE() << "unbalanced __open";
        return out;
    }

    SourceMap map_;
    Context context_;
    std::map<std::string, std::string> sources_;
    int expected_count_ = 0;

public:
    // Every token as one word, groups with their delimiters, so that
    // comparisons see the tokens and not the spacing between them.
    static std::string words_of(const TokenStream& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            const Token& t = s[i];
            std::string word;
            switch (t.kind) {
                case TokenKind::Ident:
                    word = std::string(t.raw ? "r#" : "") + std::string(s.text(i));
                    break;
                case TokenKind::Literal: word = std::string(s.text(i)); break;
                case TokenKind::Punct: word = std::string(1, static_cast<char>(t.text_offset)); break;
                case TokenKind::Open:
                case TokenKind::Close: {
                    static const char* kOpen[] = {"(", "[", "{", ""};
                    static const char* kClose[] = {")", "]", "}", ""};
                    word = (t.kind == TokenKind::Open ? kOpen : kClose)[static_cast<int>(t.delimiter)];
                    break;
                }
            }
            if (word.empty()) continue;
            if (!out.empty()) out += ' ';
            out += word;
        }
        return out;
    }

    // The `::core::compile_error!{"..."}` invocations of an output, in order.
    std::vector<CompileError> errors(const TokenStream& out) const {
        std::vector<CompileError> found;
        for (size_t i = 0; i + 8 < out.size(); ++i) {
            if (out[i + 5].kind == TokenKind::Ident && out.text(i + 5) == "compile_error" &&
                out[i].kind == TokenKind::Punct && out[i + 8].kind == TokenKind::Literal) {
                auto message = syntax::string_literal_value(out.text(i + 8));
                found.push_back({message ? *message : "?", location(out[i].span)});
            }
        }
        return found;
    }
};

}  // namespace tf::testing_support
