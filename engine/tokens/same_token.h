// Token equality: what a printed token must keep of the one it stands for.
#pragma once
#include <cstddef>

#include "tokens/token_stream.h"

namespace tf {

// Whether entry `i` of `a` and entry `j` of `b` are the same token: kind,
// spans, handle, text, spacing, delimiter and a group's extent. A lazy
// text is not fetched: two lazy tokens of one handle are the same tree.
inline bool same_token(const TokenStream& a, size_t i, const TokenStream& b, size_t j) {
    const Token& x = a.tokens()[i];
    const Token& y = b.tokens()[j];
    if (x.kind != y.kind || x.span != y.span || x.handle != y.handle || x.raw != y.raw ||
        x.is_lazy() != y.is_lazy())
        return false;
    switch (x.kind) {
        case TokenKind::Punct:
            return x.punct() == y.punct() && x.spacing == y.spacing;
        case TokenKind::Ident:
        case TokenKind::Literal:
            return x.is_lazy() || a.text(x) == b.text(y);
        case TokenKind::Open:
            return x.delimiter == y.delimiter && x.extent == y.extent && x.whole_span == y.whole_span;
        case TokenKind::Close:
            return x.delimiter == y.delimiter;
    }
    return false;
}

}  // namespace tf
