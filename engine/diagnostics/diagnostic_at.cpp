#include "diagnostics/diagnostic_at.h"

#include <optional>
#include <vector>

#include "tokens/printed_tokens.h"

namespace tf {

namespace {

// The spans of the first and, when `want_last`, the last printed token of
// `c`.
void printed_ends(Cursor c, bool want_last, std::optional<Span>& first, std::optional<Span>& last) {
    PrintedTokens walk(c);
    Cursor at;
    while (walk.next(at)) {
        const Token& t = at.token();
        if (!first) first = t.span;
        if (!want_last) return;
        // A visible group ends in its closing delimiter.
        last = t.kind == TokenKind::Open ? at.inside().end_span(t.span) : t.span;
    }
}

}  // namespace

Diagnostic diagnostic_at(TokenRange printed, std::string message, const Context& context) {
    std::optional<Span> first, last;
    if (!printed.empty()) printed_ends(printed.cursor(), context.source_map != nullptr, first, last);
    if (!first) return Diagnostic::at(context.call_site, std::move(message));
    return Diagnostic{std::move(message), *first, last.value_or(*first)};
}

}  // namespace tf
