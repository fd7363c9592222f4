// Token tests shared by the grammar: punctuation, keywords, lifetimes,
// invisible groups, and the ranges the nodes keep.
#include "syntax/grammar.h"

namespace tf::syntax::grammar {

namespace {

// The one tree at `in`, as a cursor that ends after it.
Cursor one_tree(const ParseStream& in) {
    Cursor c = in.cursor();
    Cursor after = c;
    after.bump();
    // Ending the cursor after this one tree makes eof() mean the tree is used up, so callers can't
    // read into the tokens behind it.
    c.end = after.pos;
    return c;
}

}  // namespace

// `ch` as joint punctuation directly followed by `next`.
bool peek_joint_pair(const ParseStream& in, char ch, char next) {
    // Spacing matters: `::` matches, while `: :` with a gap is two separate colons.
    return in.peek_punct(ch) && in.peek().spacing == Spacing::Joint && is_punct(in.peek_nth(1), next);
}

bool peek_path_sep(const ParseStream& in) { return peek_joint_pair(in, ':', ':'); }

bool is_punct(const Token* t, char ch) {
    // Accepts null, so callers can pass peek_nth() straight in near the end of the stream.
    return t && t->is_punct(ch);
}

bool peek_single_colon(const ParseStream& in) {
    return in.peek_punct(':') && !peek_path_sep(in);
}

bool peek_single_eq(const ParseStream& in) {
    return in.peek_punct('=') && !peek_joint_pair(in, '=', '=') && !peek_joint_pair(in, '=', '>');
}

bool peek_lifetime_like(const ParseStream& in) {
    if (in.peek_lifetime()) return true;
    if (!peek_invisible(in)) return false;
    Cursor c = look_through_invisible(one_tree(in));
    if (c.eof() || !c.token().is_punct('\'')) return false;
    c.bump();
    if (c.eof() || c.token().kind != TokenKind::Ident) return false;
    c.bump();
    // The group must hold the lifetime and nothing more; `'a + 'b` in a group fails here.
    return c.eof();
}

bool peek_underscore(const ParseStream& in) {
    if (in.peek_punct('_')) return true;
    // An underscore can also arrive as an identifier token, so both forms are tested.
    return in.peek_any_ident() && !in.peek().raw && in.peek().text_length == 1 && in.peek_text() == "_";
}

void bump_lifetime(ParseStream& in) {
    // Call only after peek_lifetime_like() held: a group is one tree, but a bare lifetime is two
    // tokens, the quote and the name.
    if (peek_invisible(in)) {
        in.bump();
    } else {
        in.bump();
        in.bump();
    }
}

TokenRange take_range(const ParseStream& in, size_t begin) {
    return TokenRange::of(in.stream(), begin, in.position());
}

TokenRange take_token(ParseStream& in) {
    size_t begin = in.position();
    in.bump();
    return take_range(in, begin);
}

void skip_abi(ParseStream& in) {
    if (in.peek_literal()) {
        in.bump();
    } else if (peek_invisible(in)) {
        Cursor c = look_through_invisible(one_tree(in));
        if (c.eof() || c.token().kind != TokenKind::Literal) return;
        c.bump();
        // Steps over the group only if the literal is all it holds; otherwise `in` stays put.
        if (c.eof()) in.bump();
    }
}

}  // namespace tf::syntax::grammar
