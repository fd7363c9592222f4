#pragma once
#include "context.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// Rewrites every associated function of an impl block.
TokenStream process_impl(const syntax::LitStr& feature, syntax::ItemImpl impl_block,
                         const Context& context);

}  // namespace tf
