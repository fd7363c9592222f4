/*
 * Splits the arguments at their top-level commas, then walks the pieces in order, reading the
 * dispatcher option and copying the others to `rest`. Without the option the result is `Runtime`.
 * After an error `rest` may already hold the earlier arguments.
 */
#include "dispatch/dispatcher_option.h"

#include <string>
#include <vector>

#include "diagnostics/messages.h"

namespace tf {

Result<Dispatcher> take_dispatcher_option(const TokenStream& args, TokenStream& rest, const Context& context) {
    // The arguments, as [begin, end) of their top-level trees, commas apart.
    struct Segment {
        size_t begin, end;
    };
    std::vector<Segment> segments;
    size_t begin = 0;
    // Stepping by whole trees skips commas nested inside a group.
    for (size_t i = 0; i < args.size(); i = args.tree_end(i)) {
        if (args[i].is_punct(',')) {
            segments.push_back({begin, i});
            begin = i + 1;
        }
    }
    segments.push_back({begin, args.size()});

    Dispatcher dispatcher = Dispatcher::Runtime;
    bool given = false;
    bool first = true;
    for (const Segment& segment : segments) {
        const size_t b = segment.begin;
        // The length test comes first, as an empty piece has no token at `b`.
        const bool is_option = segment.end - b == 3 && args[b].kind == TokenKind::Ident && !args[b].raw &&
                               args.text(b) == "dispatcher" && args[b + 1].is_punct('=');
        // Commas are rebuilt between kept pieces, so `a, dispatcher = "static", b` leaves `a, b`.
        if (!is_option) {
            // The other arguments, and a trailing comma, as written.
            if (!first) rest.push_punct(',', Spacing::Alone, context.call_site);
            rest.append(args, b, segment.end);
            first = false;
            continue;
        }
        const Token& value = args[b + 2];
        // Literal text keeps its quotes, so `r"static"` matches neither value.
        const std::string_view text = value.kind == TokenKind::Literal ? args.text(b + 2) : std::string_view();
        if (given) {
            return Diagnostic::at(value.span, messages::dispatcher_option_twice());
        }
        given = true;
        if (text == "\"static\"") {
            dispatcher = Dispatcher::Static;
        } else if (text != "\"runtime\"") {
            return Diagnostic::at(value.span, messages::dispatcher_option_value());
        }
    }
    return dispatcher;
}

}  // namespace tf
