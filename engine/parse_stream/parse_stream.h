// A parse stream over token trees: the one place that decides the wording
// and placement of the parser's own diagnostics.
//
//   expected X                              at the offending token (a group:
//                                           its opening delimiter)
//   unexpected end of input, expected X     at the end span of the stream:
//                                           the call site at the top level,
//                                           the closing delimiter in a group
//   unexpected token                        at the first leftover token
#pragma once
#include <string>
#include <string_view>

#include "context.h"
#include "base/diagnostic.h"
#include "tokens/token_stream.h"

namespace tf {

class ParseStream {
public:
    // The whole of `stream`; its end span is the call site.
    ParseStream(const TokenStream& stream, const Context& context);
    // A range of a stream, ending at `cursor.end`.
    ParseStream(Cursor cursor, const Context& context);

    ParseStream fork() const { return *this; }
    // Moves this stream to where `fork` stands (after a successful lookahead).
    void advance_to(const ParseStream& fork) { cursor_ = fork.cursor_; }

    const Context& context() const { return *context_; }
    Cursor cursor() const { return cursor_; }
    const TokenStream& stream() const { return *cursor_.stream; }
    size_t position() const { return cursor_.pos; }

    bool is_empty() const { return cursor_.eof(); }
    // Like is_empty, but empty invisible groups count as nothing.
    bool is_empty_looking_through_invisible() const;
    // The current token (Open for a group). Only valid when !is_empty().
    const Token& peek() const { return cursor_.token(); }
    // The token `n` trees ahead, or nullptr past the end.
    const Token* peek_nth(size_t n) const {
        Cursor c = cursor_;
        for (size_t i = 0; i < n && !c.eof(); ++i) c.bump();
        return c.eof() ? nullptr : &c.token();
    }
    std::string_view peek_text() const { return cursor_.text(); }

    // The grammar asks these many times per token: they are inline.
    bool peek_ident(std::string_view name) const {  // plain (not raw) ident
        return !is_empty() && peek().kind == TokenKind::Ident && !peek().raw && peek().text_length == name.size() &&
               peek_text() == name;
    }
    bool peek_any_ident() const { return !is_empty() && peek().kind == TokenKind::Ident; }
    bool peek_punct(char ch) const {
        return !is_empty() && peek().is_punct(ch);
    }
    // A multi-character operator such as "::" or "->": joint punctuation.
    bool peek_punct_seq(std::string_view op) const;
    bool peek_group(Delimiter delimiter) const {
        return !is_empty() && peek().kind == TokenKind::Open && peek().delimiter == delimiter;
    }
    bool peek_literal() const { return !is_empty() && peek().kind == TokenKind::Literal; }
    bool peek_lifetime() const;  // `'` joint with an identifier

    // Consumes one tree (a group counts as one).
    void bump() { cursor_.bump(); }
    // Consumes the current tree and appends it to `out`.
    void bump_into(TokenStream& out);
    // A stream over the contents of the group at the current position;
    // its end span is the group's closing delimiter.
    ParseStream enter_group() const;
    // The same for a reader of the group's leading inner attributes alone
    // (a function body): what follows them may stay with the bridge as one
    // inert tree, to be handed back whole.
    ParseStream enter_group_head() const;

    // The span of the current token, or the end span at the end.
    Span span() const;
    Span end_span() const;

    // "expected X" / "unexpected end of input, expected X".
    Diagnostic error_expected(std::string_view what) const;
    // "expected X" without the end-of-input prefix, at the end span there.
    Diagnostic error_expected_no_prefix(std::string_view what) const;
    Diagnostic error_here(std::string message) const;
    // "unexpected token" at the first leftover, unless only empty invisible
    // groups remain.
    Result<Unit> expect_end() const;

    // Consumes a punctuation sequence ("," or "::") or fails with
    // "expected `op`".
    Result<Unit> expect_punct_seq(std::string_view op, TokenStream* out = nullptr);
    Result<Unit> expect_ident(std::string_view name, TokenStream* out = nullptr);

private:
    Cursor cursor_;
    const Context* context_;
};

}  // namespace tf
