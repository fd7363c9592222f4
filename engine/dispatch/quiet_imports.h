// The module's imports stand in every copy and in the fallback, and most
// are for some copies only: intrinsics for the one that uses them, a helper
// for the fallback. Each copy would warn about the imports it does not use,
// on every build, and `cargo fix` would delete imports that other copies
// need; so the copies' imports are written `#[allow(unused_imports)]`.
#pragma once
#include "context.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// Gives each `use` item directly in `module` the attribute, whose tokens go
// into `tokens`, which must outlive the module.
void quiet_imports(syntax::ItemMod& module, TokenStream& tokens, const Context& context);

}  // namespace tf
