#include "entry/entry.h"

#include <type_traits>
#include <utility>

#include "container/process_impl.h"
#include "container/process_mod.h"
#include "entry/compile_error.h"
#include "function/process_function.h"
#include "syntax/node_span.h"
#include "syntax/parse.h"
#include "syntax/print.h"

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
    // A leftover inside an invisible group is reported at its first token.
    ParseStream at = input;
    while (at.peek_group(Delimiter::None)) {
        ParseStream inside = at.enter_group();
        skip_empty_invisible(inside);
        if (inside.is_empty()) break;
        at = inside;
    }
    return Diagnostic::at(at.peek().span, "unexpected token");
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
    return process_item(*feature, parsed.take(), /*strict=*/true, context);
}

TokenStream process_item(const syntax::LitStr& feature, syntax::Item item, bool strict,
                         const Context& context) {
    if (auto* function = std::get_if<syntax::ItemFn>(&item.node)) {
        return process_function(feature, std::move(*function), std::nullopt, context);
    }
    if (auto* impl_block = std::get_if<syntax::ItemImpl>(&item.node)) {
        return process_impl(feature, std::move(*impl_block), context);
    }
    if (auto* module = std::get_if<syntax::ItemMod>(&item.node)) {
        return process_mod(feature, std::move(*module), std::nullopt, context);
    }
    TokenStream printed = syntax::to_tokens(item);
    if (strict) return compile_error(diagnostic_at(printed, kUnsupported, context));
    return printed;
}

}  // namespace tf
