#pragma once
#include "context.h"
#include "function/process_function.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// Rewrites every associated function of an impl block, appending the block
// (or the compile error that replaces it) to `out`.
void process_impl(const FeatureLiteral& feature, syntax::ItemImpl impl_block, const Context& context,
                  TokenStream& out);

}  // namespace tf
