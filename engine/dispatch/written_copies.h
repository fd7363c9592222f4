// Whether a copy of a dispatched module is written at all, for the
// dispatcher, which must not call into a copy that is a compile error.
#pragma once
#include "specialize/selection.h"
#include "context.h"
#include "syntax/ast.h"

namespace tf {

// False where the specializer (or the fallback, for the list {""}) writes
// one diagnostic in place of the whole copy: an item the parser could not
// read, or a mark whose argument is no string literal among those that the
// list's selection reads.
bool copy_is_written(const syntax::ItemMod& module, const FeatureList& features, const Context& context);

}  // namespace tf
