// The entry of #[unsafe_target_feature_specialize(...)].
#pragma once
#include "context.h"
#include "tokens/token_stream.h"

namespace tf {

// #[unsafe_target_feature_specialize(...)] on a module: `args` are the tokens
// inside the attribute's parentheses, `item` the annotated module.
TokenStream unsafe_target_feature_specialize(const TokenStream& args, const TokenStream& item,
                                             const Context& context);

}  // namespace tf
