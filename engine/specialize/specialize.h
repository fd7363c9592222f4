// The entry of #[unsafe_target_feature_specialize(...)].
#pragma once
#include "context.h"
#include "specialize/specialize_args.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// #[unsafe_target_feature_specialize(...)] on a module: `args` are the tokens
// inside the attribute's parentheses, `item` the annotated module.
TokenStream unsafe_target_feature_specialize(const TokenStream& args, const TokenStream& item,
                                             const Context& context);

// The copy of `module` for one argument, as the macro emits it: renamed,
// gated for a conditional argument, its items selected and rewritten; or the
// diagnostic for a name that is no identifier.
void append_copy(const SpecializeArg& arg, const syntax::ItemMod& module, TokenStream& out,
                 const Context& context);

}  // namespace tf
