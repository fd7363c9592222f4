// Visibility: `pub` and its restricted forms, also from a `$v:vis` fragment.
#include "syntax/grammar.h"

namespace tf::syntax::grammar {

namespace {

// `pub`, `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`; also the
// old `crate` shorthand.
bool skip_visibility_tokens(ParseStream& in) {
    if (peek_keyword(in, "pub")) {
        in.bump();
        if (in.peek_group(Delimiter::Parenthesis)) {
            ParseStream inner = in.enter_group();
            bool restricted = false;
            if (peek_keyword(inner, "crate") || peek_keyword(inner, "self") || peek_keyword(inner, "super")) {
                inner.bump();
                restricted = inner.is_empty();
            } else if (peek_keyword(inner, "in")) {
                restricted = true;
            }
            if (restricted) in.bump();
        }
        return true;
    }
    // `crate fn` (an old nightly shorthand); `crate::path` is not one.
    const Token* next = in.peek_nth(1);
    if (peek_keyword(in, "crate") && next && next->kind == TokenKind::Ident) {
        in.bump();
        return true;
    }
    return false;
}

bool is_visibility_group(const ParseStream& in) {
    ParseStream inner = in.enter_group();
    while (peek_invisible(inner) && inner.peek_nth(1) == nullptr) inner = inner.enter_group();
    if (inner.is_empty()) return true;
    return skip_visibility_tokens(inner) && inner.is_empty();
}

}  // namespace

Result<Visibility> parse_visibility(ParseStream& in) {
    size_t begin = in.position();
    if (peek_invisible(in)) {
        if (is_visibility_group(in)) in.bump();
    } else {
        skip_visibility_tokens(in);
    }
    return take_range(in, begin);
}

}  // namespace tf::syntax::grammar
