/*
 * Reads token trees through a cursor paired with a borrowed context, which must outlive the stream
 * and whatever is made from it. The peek methods work on copies of the cursor and leave the
 * position alone, while the bump and expect methods move it. Errors take their place from the same
 * cursor: the current token, or the end span once nothing is left.
 */
#include "parse_stream/parse_stream.h"

namespace tf {

ParseStream::ParseStream(const TokenStream& stream, const Context& context)
    : cursor_(Cursor::over(stream)), context_(&context) {}

ParseStream::ParseStream(Cursor cursor, const Context& context)
    : cursor_(cursor), context_(&context) {}

namespace {

// Scans the tree flat, so nesting needs no recursion: one token that is not an invisible delimiter
// settles the answer, and a leaf fails at once.
bool is_empty_invisible_group(const TokenStream& s, size_t i) {
    // An invisible group holding only (possibly nested) empty invisible groups.
    size_t end = s.tree_end(i);
    for (size_t j = i; j < end; ++j) {
        const Token& t = s[j];
        if ((t.kind != TokenKind::Open && t.kind != TokenKind::Close) ||
            t.delimiter != Delimiter::None)
            return false;
    }
    return true;
}

}  // namespace

bool ParseStream::is_empty_looking_through_invisible() const {
    for (Cursor c = cursor_; !c.eof(); c.bump()) {
        if (!is_empty_invisible_group(*c.stream, c.pos)) return false;
    }
    return true;
}

// Every character but the last must be joint with its successor, so `- >` is not `->`. The last
// one's spacing is not looked at: `::` also matches the start of `::<`.
bool ParseStream::peek_punct_seq(std::string_view op) const {
    Cursor c = cursor_;
    for (size_t i = 0; i < op.size(); ++i) {
        if (c.eof()) return false;
        const Token& t = c.token();
        if (!t.is_punct(op[i])) return false;
        if (i + 1 < op.size() && t.spacing != Spacing::Joint) return false;
        c.bump();
    }
    return true;
}

bool ParseStream::peek_lifetime() const {
    if (!peek_punct('\'') || peek().spacing != Spacing::Joint) return false;
    const Token* next = peek_nth(1);
    return next && next->kind == TokenKind::Ident;
}

void ParseStream::bump_into(TokenStream& out) {
    out.append_tree(stream(), cursor_.pos);
    cursor_.bump();
}

ParseStream ParseStream::enter_group() const {
    return ParseStream(cursor_.inside(), *context_);
}

ParseStream ParseStream::enter_group_head() const {
    return ParseStream(cursor_.inside_head(), *context_);
}

Span ParseStream::end_span() const { return cursor_.end_span(context_->call_site); }

Span ParseStream::span() const { return is_empty() ? end_span() : peek().span; }

// Emptiness is tested first because peek() is valid only on a token.
Diagnostic ParseStream::error_expected(std::string_view what) const {
    if (is_empty())
        return Diagnostic::at(end_span(), "unexpected end of input, expected " + std::string(what));
    return Diagnostic::at(peek().span, "expected " + std::string(what));
}

Diagnostic ParseStream::error_expected_no_prefix(std::string_view what) const {
    return Diagnostic::at(span(), "expected " + std::string(what));
}

Diagnostic ParseStream::error_here(std::string message) const {
    return Diagnostic::at(span(), std::move(message));
}

// A failed test means some tree remains, so peek() is valid below.
Result<Unit> ParseStream::expect_end() const {
    if (is_empty_looking_through_invisible()) return Unit{};
    return Diagnostic::at(peek().span, "unexpected token");
}

// The whole operator is checked before anything is consumed, so a failure leaves both the position
// and `out` untouched.
Result<Unit> ParseStream::expect_punct_seq(std::string_view op, TokenStream* out) {
    if (!peek_punct_seq(op)) return error_expected("`" + std::string(op) + "`");
    // Each character is a token of its own: `::` takes two bumps.
    for (size_t i = 0; i < op.size(); ++i) {
        if (out) bump_into(*out); else bump();
    }
    return Unit{};
}

Result<Unit> ParseStream::expect_ident(std::string_view name, TokenStream* out) {
    if (!peek_ident(name)) return error_expected("`" + std::string(name) + "`");
    if (out) bump_into(*out); else bump();
    return Unit{};
}

}  // namespace tf
