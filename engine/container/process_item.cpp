#include "container/process_item.h"

#include <utility>
#include <variant>

#include "container/process_impl.h"
#include "container/process_mod.h"
#include "diagnostics/compile_error.h"
#include "function/process_function.h"
#include "syntax/node_span.h"
#include "syntax/print.h"

namespace tf {

TokenStream process_item(const syntax::LitStr& feature, syntax::Item item, bool strict,
                         const Context& context) {
    if (auto* function = syntax::node_if<syntax::ItemFn>(&item)) {
        return process_function(feature, std::move(*function), std::nullopt, context);
    }
    if (auto* impl_block = syntax::node_if<syntax::ItemImpl>(&item)) {
        return process_impl(feature, std::move(*impl_block), context);
    }
    if (auto* module = syntax::node_if<syntax::ItemMod>(&item)) {
        return process_mod(feature, std::move(*module), std::nullopt, context);
    }
    TokenStream printed = syntax::to_tokens(item);
    if (strict) return compile_error(diagnostic_at(printed, kUnsupported, context));
    return printed;
}

}  // namespace tf
