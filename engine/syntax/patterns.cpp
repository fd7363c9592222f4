// Parameter patterns: where one ends, and the parts of an identifier pattern
// that the rewriters look at; printed back as written.
#include "syntax/patterns.h"

#include "syntax/item_grammar.h"

namespace tf::syntax {

using namespace grammar;

// The span-bearing parts of one parameter pattern, looked through
// invisible groups (`$p:pat`).
void classify_pat(Cursor pattern, Pat& pat) {
    Cursor c = look_through_invisible(pattern);
    auto is_kw = [&](std::string_view kw) {
        if (c.eof()) return false;
        const Token& t = c.token();
        // The length first: most tests fail there, without reading the text.
        return t.kind == TokenKind::Ident && !t.raw && t.text_length == kw.size() && c.text() == kw;
    };
    auto range = [&](Cursor from) { return TokenRange::between(from, c); };
    Cursor begin = c;
    if (!c.eof() && (is_kw("_") || is_punct(&c.token(), '_'))) {
        Cursor next = c;
        next.bump();
        if (next.eof()) {
            pat.kind = Pat::Kind::Wild;
            pat.ident = TokenRange::between(begin, next);
            return;
        }
    }
    if (is_kw("ref")) c.bump();
    Cursor mut = c;
    if (is_kw("mut")) c.bump();
    Cursor ident = c;
    if (c.eof() || c.token().kind != TokenKind::Ident) return;
    if (is_kw("true") || is_kw("false") || is_kw("self") || is_kw("Self") || is_kw("crate") || is_kw("super")) {
        return;
    }
    c.bump();
    Cursor subpat = c;
    if (!c.eof() && !is_punct(&c.token(), '@')) return;
    c.pos = c.end;
    pat.kind = Pat::Kind::Ident;
    pat.by_ref = TokenRange::between(begin, mut);
    pat.mutability = TokenRange::between(mut, ident);
    pat.ident = TokenRange::between(ident, subpat);
    pat.subpat = range(subpat);
}

// A parameter pattern ends at the `:` before its type.
Status skip_param_pattern(ParseStream& in) {
    size_t begin = in.position();
    while (!in.is_empty() && !peek_single_colon(in) && !in.peek_punct(',')) {
        if (in.peek_punct(':')) {  // `::`
            in.bump();
        }
        in.bump();
    }
    if (in.position() == begin) return in.error_expected("pattern");
    if (!peek_single_colon(in)) return in.error_expected("`:`");
    return Unit{};
}

void print(const Pat& pat, TokenStream& out) { append(out, pat.tokens); }

}  // namespace tf::syntax
