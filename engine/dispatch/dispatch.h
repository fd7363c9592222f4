// The entry of #[target_feature_dispatch(...)]: the specialized copies of a
// module, a fallback copy, and under the module's own name a dispatcher
// whose functions call the first copy that the processor can run.
#pragma once
#include "context.h"
#include "tokens/token_stream.h"

namespace tf {

// `args` as for #[unsafe_target_feature_specialize(...)], `item` the module.
TokenStream target_feature_dispatch(const TokenStream& args, const TokenStream& item,
                                    const Context& context);

}  // namespace tf
