#include "entry/entry.h"

#include <type_traits>
#include <utility>

#include "container/process_item.h"
#include "diagnostics/compile_error.h"
#include "diagnostics/messages.h"
#include "syntax/syntax.h"
#include "tokens/printed_tokens.h"

namespace tf {

namespace {

// Empty invisible groups (an empty `$v:vis` and the like) stand for nothing.
void skip_empty_invisible(ParseStream& input) {
    while (input.peek_group(Delimiter::None) &&
           input.enter_group().is_empty_looking_through_invisible())
        input.bump();
}

// The attribute's argument: one string literal, invisible groups looked
// through on both sides of it.
Result<syntax::LitStr> parse_feature_literal(const TokenStream& args, const Context& context) {
    ParseStream input(args, context);
    skip_empty_invisible(input);
    Result<syntax::LitStr> literal = syntax::parse_lit_str(input);
    if (!literal) return literal;
    skip_empty_invisible(input);
    if (input.is_empty()) return literal;
    // A leftover inside an invisible group is reported at its first token;
    // what is left is not only empty groups, so some token prints.
    Cursor first = input.cursor();
    PrintedTokens(input.cursor()).next(first);
    return Diagnostic::at(first.token().span, messages::unexpected_token());
}

}  // namespace

TokenStream unsafe_target_feature(const TokenStream& args, const TokenStream& item,
                                  const Context& context) {
    // A bad argument is reported even where the item would be rejected too,
    // so the item is parsed only after the literal.
    Result<syntax::LitStr> feature = parse_feature_literal(args, context);
    if (!feature) return compile_error(feature.error());
    Result<syntax::Item> parsed = syntax::parse_single_item(item, context);
    if (!parsed) return compile_error(parsed.error());
    // The rewriting writes a function's signature twice and its body once,
    // with a few template tokens around: room for three times the input up
    // front saves copying the output while it grows (untouched room costs
    // address space only).
    TokenStream out;
    out.reserve(3 * item.entries_read(), 2 * item.text_bytes());
    process_item(*feature, parsed.take(), /*strict=*/true, context, out);
    return out;
}

}  // namespace tf
