#include "container/process_impl.h"

#include <utility>

#include "diagnostics/compile_error.h"
#include "diagnostics/messages.h"
#include "function/process_function.h"
#include "syntax/syntax.h"

namespace tf {

namespace {

void unsupported_at(TokenRange marker, std::string message, TokenStream& out) {
    append_compile_error(Diagnostic::at(marker[0].span, std::move(message)), out);
}

}  // namespace

void process_impl(const FeatureLiteral& feature, syntax::ItemImpl impl_block, const Context& context,
                  TokenStream& out) {
    // `default impl` is checked first, so `default unsafe impl` is reported
    // once, at `default`.
    if (!impl_block.defaultness.empty()) {
        return unsupported_at(impl_block.defaultness, messages::default_impl(context), out);
    }
    if (!impl_block.unsafety.empty()) return unsupported_at(impl_block.unsafety, messages::unsafe_impl(context), out);
    // A `default fn` discards the whole block, so it is looked for before
    // anything is written.
    for (const syntax::ImplItem& item : impl_block.items) {
        const auto* method = syntax::node_if<syntax::ImplItemFn>(&item);
        if (method != nullptr && !method->defaultness.empty()) {
            return unsupported_at(method->defaultness, messages::default_method(context), out);
        }
    }

    size_t body = syntax::print_until_members(impl_block, out);
    for (syntax::ImplItem& item : impl_block.items) {
        auto* method = syntax::node_if<syntax::ImplItemFn>(&item);
        if (method == nullptr) {
            // Constants, types, macro invocations and raw members stay as written.
            syntax::print(item, out);
            continue;
        }
        syntax::ItemFn function = method_as_function(std::move(*method));
        process_function(feature, std::move(function), ImplContext{impl_block.generics, impl_block.self_ty},
                         context, out);
    }
    syntax::print_members_close(impl_block, body, out);
}

}  // namespace tf
