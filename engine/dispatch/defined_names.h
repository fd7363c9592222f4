// The names that the items directly inside a module define. Every copy of a
// dispatched module defines each of them anew, so the dispatcher, which
// stands beside the copies, cannot name them.
#pragma once
#include <string>
#include <unordered_set>

#include "syntax/ast.h"

namespace tf {

using NameSet = std::unordered_set<std::string>;

// Functions, modules, types, traits, constants, statics, `macro_rules!`
// macros and `extern crate` names; `use` imports and impl blocks define none.
NameSet defined_names(const syntax::ItemMod& module);

}  // namespace tf
