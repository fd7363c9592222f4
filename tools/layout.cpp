/*
 * Turns a flat token stream into text in one pass: tokens are appended to a current line, and a
 * finished line moves to the output with its indentation. A flag left by one token decides whether
 * the next is written without a space, and further flags remember just enough of what came before
 * to tell a call, a path or an attribute from its lookalikes. A stack of open delimiters tells
 * where lines may break. An instance lays out one stream, once, since its output is never cleared.
 */
#include "layout.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tf {

namespace {

class Layout {
public:
    explicit Layout(const TokenStream& s) : s_(s) {}

    std::string run() {
        for (size_t i = 0; i < s_.size(); ++i) token(i);
        // A stream that doesn't end in `;` or a brace group leaves its last line pending.
        if (!line_.empty()) flush();
        return out_;
    }

private:
    void token(size_t i) {
        const Token& t = s_[i];
        switch (t.kind) {
            case TokenKind::Ident: {
                std::string text = std::string(t.raw ? "r#" : "") + std::string(s_.text(i));
                word(text);
                // A raw `r#if` has its prefix here, so it isn't taken for the keyword. After a
                // keyword `(` keeps its space: `f(x)` but `if (x)`.
                after_call_name_ = !is_keyword(text);
                previous_angle_close_ = false;
                previous_joint_ = false;
                return;
            }
            case TokenKind::Literal:
                word(std::string(s_.text(i)));
                break;
            case TokenKind::Punct: {
                char c = t.punct();
                // The stream holds `::` as two colons, the first one joint. In `a::b` the first
                // closes up to `a` and sets `previous_colon_joint_`; the second is known by that
                // flag and lets `b` follow without a space.
                bool second_colon = c == ':' && previous_colon_joint_;
                bool path_separator = c == ':' && t.spacing == Spacing::Joint && !second_colon;
                bool next_is_punct = i + 1 < s_.size() && s_[i + 1].kind == TokenKind::Punct &&
                                     s_[i + 1].punct() != '\'';
                // A name must come before the `!` and a visible group after it, which rules out `a
                // != b` and `if !(x)`.
                bool macro_bang = c == '!' && after_call_name_ && i + 1 < s_.size() &&
                                  s_[i + 1].kind == TokenKind::Open &&
                                  s_[i + 1].delimiter != Delimiter::None;
                // A `::` closes up only to the segment before it: `x: ::a` as
                // `x:::a` would read as `::` and `:`.
                if (path_separator) {
                    if (after_call_name_ || previous_angle_close_) glue_ = true;
                } else if (c == ',' || c == ';' || c == '.' || c == ':' || macro_bang) {
                    glue_ = true;
                }
                word(std::string(1, c));
                previous_colon_joint_ = c == ':' && t.spacing == Spacing::Joint;
                // `::`, `#[`, `#![`, `.field`, `&self` read better closed up;
                // `& &x` stays apart, since `&&x` would read as `&&`.
                if (t.spacing == Spacing::Joint || second_colon || c == '#' || c == '.' ||
                    (c == '!' && previous_hash_) || (c == '&' && !next_is_punct))
                    glue_ = true;
                previous_hash_ = c == '#';
                // The `>` of `->` follows a joint token, so it doesn't count: `Vec<T>::new` closes
                // up, while `-> ::a` keeps its space.
                previous_angle_close_ = c == '>' && !previous_joint_;
                previous_joint_ = t.spacing == Spacing::Joint;
                // The `;` in `[u8; 4]` lies directly in brackets and doesn't break the line.
                if (c == ';' && brace_level()) flush();
                // `m!(...)` closes up like a call.
                after_call_name_ = macro_bang;
                return;
            }
            case TokenKind::Open:
                // Groups without a delimiter print nothing but are pushed too, so that each close
                // pops its own entry.
                stack_.push_back(t.delimiter);
                if (t.delimiter == Delimiter::Brace) {
                    // `extent` is the distance from the open token to its close, so 1 means an
                    // empty group.
                    if (t.extent == 1) {
                        // `{}` stays on its line.
                        word("{}");
                        skip_close_ = true;
                        break;
                    }
                    word("{");
                    flush();
                    ++indent_;
                } else if (t.delimiter != Delimiter::None) {
                    if (t.delimiter == Delimiter::Parenthesis && after_call_name_) glue_ = true;
                    if (t.delimiter == Delimiter::Bracket && previous_hash_) glue_ = true;
                    word(t.delimiter == Delimiter::Parenthesis ? "(" : "[");
                    glue_ = true;
                }
                break;
            case TokenKind::Close: {
                // An unmatched close falls back on its own delimiter, as the stack has nothing to
                // say.
                Delimiter d = stack_.empty() ? t.delimiter : stack_.back();
                if (!stack_.empty()) stack_.pop_back();
                if (d == Delimiter::Brace) {
                    if (skip_close_) {
                        skip_close_ = false;
                    } else {
                        if (!line_.empty()) flush();
                        if (indent_ > 0) --indent_;
                        word("}");
                    }
                    // A brace group inside parentheses, as in `f({ a })`, leaves the line open so
                    // that `)` can close up to `}`.
                    if (brace_level()) flush();
                } else if (d != Delimiter::None) {
                    glue_ = true;
                    word(d == Delimiter::Parenthesis ? ")" : "]");
                    // `#[...]` or `#![...]` ends an attribute line.
                    if (d == Delimiter::Bracket && ends_attribute(i) && brace_level()) flush();
                }
                break;
            }
        }
        // Reached by literals and delimiters only; names and punctuation return above with flags
        // of their own.
        previous_hash_ = false;
        previous_colon_joint_ = false;
        after_call_name_ = false;
        previous_angle_close_ = false;
        previous_joint_ = false;
    }

    static bool is_keyword(std::string_view word) {
        static const std::string_view kKeywords[] = {"if", "while", "match", "in", "return",
                                                     "for", "unsafe", "move", "as", "let",
                                                     "mut", "else", "where", "impl", "dyn"};
        for (std::string_view keyword : kKeywords)
            if (word == keyword) return true;
        return false;
    }

    bool ends_attribute(size_t close) const {
        size_t open = 0;
        for (size_t k = close; k-- > 0;) {
            if (s_[k].kind == TokenKind::Open && k + s_[k].extent == close) {
                open = k;
                break;
            }
        }
        // Zero also stands for a bracket at the very start, which has no `#` before it either way.
        if (open == 0) return false;
        auto is = [&](size_t k, char c) {
            return s_[k].is_punct(c);
        };
        return is(open - 1, '#') || (open >= 2 && is(open - 1, '!') && is(open - 2, '#'));
    }

    // Whether line breaks belong here: at the top or directly in a brace group.
    bool brace_level() const { return stack_.empty() || stack_.back() == Delimiter::Brace; }

    void word(const std::string& text) {
        if (!line_.empty() && !glue_) line_ += ' ';
        line_ += text;
        glue_ = false;
    }

    void flush() {
        // Deep nesting stops indenting further, so that the output stays
        // linear in the input.
        out_.append(static_cast<size_t>(std::min(indent_, kMaxIndent)) * 4, ' ');
        out_ += line_;
        out_ += '\n';
        line_.clear();
        glue_ = false;
    }

    static constexpr int kMaxIndent = 32;

    const TokenStream& s_;
    std::string out_, line_;
    bool glue_ = false;
    bool previous_hash_ = false;
    bool previous_colon_joint_ = false;
    bool after_call_name_ = false;
    bool previous_angle_close_ = false;  // a `>` that closes generics
    bool previous_joint_ = false;
    bool skip_close_ = false;
    int indent_ = 0;
    std::vector<Delimiter> stack_;
};

}  // namespace

std::string layout(const TokenStream& stream) { return Layout(stream).run(); }

}  // namespace tf
