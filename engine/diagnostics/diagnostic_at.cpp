#include "diagnostics/diagnostic_at.h"

#include <optional>
#include <vector>

namespace tf {

namespace {

// The spans of the first and, when `want_last`, the last printed token of
// `c`, looking into invisible groups (walked with an explicit stack: they
// can nest arbitrarily deep).
void printed_ends(Cursor c, bool want_last, std::optional<Span>& first, std::optional<Span>& last) {
    PodVector<Cursor> stack;
    for (;;) {
        if (c.eof()) {
            if (stack.empty()) return;
            c = stack.back();
            stack.pop_back();
            continue;
        }
        const Token& t = c.token();
        if (t.is_invisible_group()) {
            Cursor after = c;
            after.bump();
            stack.push_back(after);
            c = c.inside();
            continue;
        }
        if (!first) first = t.span;
        if (!want_last) return;
        // A visible group ends in its closing delimiter.
        last = t.kind == TokenKind::Open ? c.inside().end_span(t.span) : t.span;
        c.bump();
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
