// The two macro entries. The bridge and tf-expand both call these, so the
// tool shows exactly what the compiler gets.
#pragma once
#include "context.h"
#include "specialize/specialize.h"
#include "tokens/token_stream.h"

namespace tf {

// #[unsafe_target_feature("...")]: `args` are the tokens inside the
// attribute's parentheses, `item` the annotated item.
TokenStream unsafe_target_feature(const TokenStream& args, const TokenStream& item,
                                  const Context& context);

}  // namespace tf
