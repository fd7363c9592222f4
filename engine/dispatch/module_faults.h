// Faults of a dispatched module that its copies would pass over in silence,
// each a diagnostic beside the expansion, which is still written in full.
#pragma once
#include <optional>
#include <vector>

#include "context.h"
#include "dispatch/name_set.h"
#include "base/diagnostic.h"
#include "specialize/specialize_args.h"
#include "syntax/ast.h"

namespace tf {

// A `#[for_target_feature("...")]` mark, other than "", whose feature no
// copy has: the item would be in no copy. At the mark's literal, the first
// of each item; a mark that is no string literal is the copies' to report,
// and so is a marked public function, which the dispatcher refuses at its
// name.
std::vector<Diagnostic> unmatched_marks(const syntax::ItemMod& module, const std::vector<SpecializeArg>& args,
                                        const Context& context);

// A module without a function for the dispatcher to offer, at its name.
std::optional<Diagnostic> nothing_to_dispatch(const syntax::ItemMod& module, const NameSet& defined,
                                              const Context& context);

}  // namespace tf
