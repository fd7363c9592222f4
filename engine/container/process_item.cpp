/*
 * Tests the item for a function, an impl block, then a module, and the first match writes the
 * output; `strict` matters only once all three fail.
 */
#include "container/process_item.h"

#include <utility>

#include "container/process_impl.h"
#include "container/process_mod.h"
#include "diagnostics/compile_error.h"
#include "diagnostics/diagnostic_at.h"
#include "function/process_function.h"
#include "syntax/syntax.h"

namespace tf {

void process_item(const FeatureLiteral& feature, syntax::Item item, bool strict, const Context& context,
                  TokenStream& out) {
    if (auto* function = syntax::node_if<syntax::ItemFn>(&item)) {
        // No impl context here: methods get theirs from process_impl, which calls process_function
        // directly.
        return process_function(feature, *function, std::nullopt, context, out);
    }
    if (auto* impl_block = syntax::node_if<syntax::ItemImpl>(&item)) {
        return process_impl(feature, std::move(*impl_block), context, out);
    }
    if (auto* module = syntax::node_if<syntax::ItemMod>(&item)) {
        // `strict` is not passed on: items of other kinds inside a module are printed back, not
        // reported.
        return process_mod(feature, std::move(*module), context, out);
    }
    if (!strict) return syntax::print(item, out);
    append_compile_error(diagnostic_at(syntax::to_tokens(item), kUnsupported, context), out);
}

}  // namespace tf
