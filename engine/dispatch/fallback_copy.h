// The copy of a dispatched module that runs where no other copy can: the
// module's code as written, compiled with no target features.
#pragma once
#include <string>

#include "context.h"
#include "dispatch/name_set.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// The module under `name`, holding the items that the empty literal's
// feature list keeps (unmarked ones, and those marked
// #[for_target_feature("")]), printed unchanged but for its imports and the
// impls of types from outside (`defined` are the module's own names); or the
// diagnostic of a malformed mark or an item the parser could not read;
// appended to `out`.
void fallback_copy(const syntax::ItemMod& module, const std::string& name, const NameSet& defined,
                   const Context& context, TokenStream& out);

}  // namespace tf
