#pragma once
#include <utility>

#include "context.h"
#include "function/process_function.h"
#include "base/diagnostic.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// Rewrites the items of a module, at any depth, and appends the module to
// `out`.
void process_mod(const FeatureLiteral& feature, syntax::ItemMod module, const Context& context, TokenStream& out);

inline TokenStream process_mod(const FeatureLiteral& feature, syntax::ItemMod module, const Context& context) {
    TokenStream out;
    process_mod(feature, std::move(module), context, out);
    return out;
}

}  // namespace tf
