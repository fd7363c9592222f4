#include "container/process_impl.h"

#include <deque>
#include <utility>
#include <variant>

#include "diagnostics/compile_error.h"
#include "function/process_function.h"
#include "syntax/print.h"

namespace tf {

namespace {

TokenStream unsupported_at(TokenRange marker) {
    return compile_error(Diagnostic::at(marker[0].span, kUnsupported));
}

}  // namespace

TokenStream process_impl(const syntax::LitStr& feature, syntax::ItemImpl impl_block,
                         const Context& context) {
    // `default impl` is checked first, so `default unsafe impl` is reported
    // once, at `default`.
    if (!impl_block.defaultness.empty()) return unsupported_at(impl_block.defaultness);
    if (!impl_block.unsafety.empty()) return unsupported_at(impl_block.unsafety);

    std::vector<syntax::ImplItem> items = std::move(impl_block.items);
    impl_block.items.clear();
    impl_block.items.reserve(items.size());
    // The rewritten methods, which the impl block refers to until it is printed.
    std::deque<TokenStream> rewritten_methods;
    for (syntax::ImplItem& item : items) {
        auto* method = syntax::node_if<syntax::ImplItemFn>(&item);
        if (method == nullptr) {
            // Constants, types, macro invocations and raw members stay as written.
            impl_block.items.push_back(std::move(item));
            continue;
        }
        // A `default fn` discards everything, the methods rewritten so far too.
        if (!method->defaultness.empty()) return unsupported_at(method->defaultness);
        syntax::ItemFn function = method_as_function(std::move(*method));
        // Every method gets its own copies: process_function consumes them.
        ImplContext impl_context{impl_block.generics, impl_block.self_ty};
        rewritten_methods.push_back(
            process_function(feature, std::move(function), std::move(impl_context), context));
        impl_block.items.push_back(syntax::RawItem{TokenRange::all(rewritten_methods.back())});
    }
    return syntax::to_tokens(impl_block);
}

}  // namespace tf
