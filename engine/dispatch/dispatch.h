// What #[target_feature_dispatch(...)] makes of a module, its arguments
// parsed (its entry is in entry/): the specialized copies of the module, a
// fallback copy, and under the module's own name a dispatcher whose
// functions call the first copy that the processor can run.
#pragma once
#include "context.h"
#include "dispatch/dispatcher_option.h"
#include "specialize/specialize_args.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// `module` is parsed from `item`, whose size sets the room for the output;
// `context` is the dispatcher's own.
TokenStream dispatch_module(const syntax::ItemMod& module, const SpecializeArgs& parsed_args, Dispatcher dispatcher,
                            const TokenStream& item, const Context& context);

}  // namespace tf
