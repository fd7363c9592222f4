// Reading a syntax node's tokens as they print, for the dispatcher's checks:
// invisible groups (macro fragments) print nothing of their own.
#pragma once
#include <string_view>
#include <vector>

#include "context.h"
#include "tokens/printed_tokens.h"
#include "tokens/token_range.h"

namespace tf::dispatch {

inline bool is_word(const Cursor& c, std::string_view text) {
    return c.token().kind == TokenKind::Ident && !c.token().raw && c.text() == text;
}

// The range's token trees in print order, invisible groups looked through.
inline PodVector<Cursor> printed(TokenRange range) {
    PodVector<Cursor> out;
    PrintedTokens walk(range.cursor());
    Cursor c;
    while (walk.next(c)) out.push_back(c);
    return out;
}

// The contents of the group whose Open entry `group` stands at.
inline TokenRange contents(const Cursor& group) {
    Cursor inside = group.inside();
    return TokenRange{inside.stream, inside.pos, inside.end};
}

// The span of the first token that prints; the call site for none.
inline Span first_printed_span(TokenRange range, const Context& context) {
    PodVector<Cursor> tokens = printed(range);
    return tokens.empty() ? context.call_site : tokens.front().token().span;
}

}  // namespace tf::dispatch
