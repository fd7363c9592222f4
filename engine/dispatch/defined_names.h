// The names that the items directly inside a module define. Every copy of a
// dispatched module defines each of them anew, so the dispatcher, which
// stands beside the copies, cannot name them.
#pragma once
#include "dispatch/name_set.h"
#include "syntax/ast.h"

namespace tf {

// Functions, modules, types, traits, constants, statics, `macro_rules!`
// macros and `extern crate` names, and the names that a `use` the
// dispatcher cannot repeat (see is_shared_use) binds. Impl blocks and
// glob imports define none.
NameSet defined_names(const syntax::ItemMod& module);

// A `use` that the dispatcher can repeat: unmarked, so that every copy has
// it, and not relative to the module (`self::`, or a path that starts with
// one of the module's own `names`), whose items the dispatcher lacks.
bool is_shared_use(const syntax::ItemOther& item, const NameSet& names);

}  // namespace tf
