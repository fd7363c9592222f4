// The item dispatcher: the entry of #[unsafe_target_feature] and the module
// walk both send each item to the rewriter for its kind through it.
#pragma once
#include <utility>

#include "context.h"
#include "function/process_function.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// Sends an item to the rewriter for its kind, which appends its output to
// `out`. In strict mode an item of any other kind is an error; in lenient
// mode it is printed back unchanged.
void process_item(const FeatureLiteral& feature, syntax::Item item, bool strict, const Context& context,
                  TokenStream& out);

inline TokenStream process_item(const FeatureLiteral& feature, syntax::Item item, bool strict,
                                const Context& context) {
    TokenStream out;
    process_item(feature, std::move(item), strict, context, out);
    return out;
}

}  // namespace tf
