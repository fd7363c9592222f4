/*
 * Places a diagnostic on the visible tokens of a printed stream, or on the context's call site
 * when nothing in it prints.
 */
#include "syntax/node_span.h"

namespace tf {

namespace {

// Invisible delimiters print nothing, so they are neither first nor last.
bool is_printed(const Token& t) {
    return !((t.kind == TokenKind::Open || t.kind == TokenKind::Close) &&
             t.delimiter == Delimiter::None);
}

}  // namespace

Diagnostic diagnostic_at(const TokenStream& printed, std::string message,
                         const Context& context) {
    size_t first = 0;
    while (first < printed.size() && !is_printed(printed[first])) ++first;
    if (first == printed.size()) return Diagnostic::at(context.call_site, std::move(message));
    Span start = printed[first].span;
    Span end = start;
    if (context.source_map) {
        // Needs no lower bound: the forward scan found a printed token, so this stops at `first`
        // at the latest, giving `end == start` for a single one.
        size_t last = printed.size() - 1;
        while (!is_printed(printed[last])) --last;
        end = printed[last].span;
    }
    return Diagnostic{std::move(message), start, end};
}

}  // namespace tf
