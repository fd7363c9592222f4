// The macros' entry functions, one source file each in this folder. The
// bridge (through abi/macro_table.h, which names them) and tf-expand both
// call these, so the tool shows exactly what the compiler gets. `args` are
// the tokens inside the attribute's parentheses, `item` the annotated item.
#pragma once
#include "context.h"
#include "tokens/token_stream.h"

namespace tf {

// #[unsafe_target_feature("...")] on a function, an impl block or a module.
TokenStream unsafe_target_feature(const TokenStream& args, const TokenStream& item,
                                  const Context& context);

// #[unsafe_target_feature_specialize(...)] on a module: a copy of it per
// argument.
TokenStream unsafe_target_feature_specialize(const TokenStream& args, const TokenStream& item,
                                             const Context& context);

// #[target_feature_dispatch(...)] on a module: the specialized copies, a
// fallback copy, and under the module's own name a dispatcher whose
// functions call the first copy that the processor can run.
TokenStream target_feature_dispatch(const TokenStream& args, const TokenStream& item,
                                    const Context& context);

}  // namespace tf
