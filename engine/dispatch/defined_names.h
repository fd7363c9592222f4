// The names that the items directly inside a module define. Every copy of a
// dispatched module defines each of them anew, so the dispatcher, which
// stands beside the copies, cannot name them.
#pragma once
#include <optional>
#include <string_view>

#include "dispatch/name_set.h"
#include "syntax/ast.h"

namespace tf {

// Functions, modules, types, traits, constants, statics, `macro_rules!`
// macros and `extern crate` names, and the names that a `use` the
// dispatcher cannot repeat (see is_shared_use) binds. Impl blocks and
// glob imports define none.
NameSet defined_names(const syntax::ItemMod& module);

// The name of the dispatcher's module of checked functions.
inline constexpr std::string_view kCheckedModule = "checked";
// The name of the dispatcher's type of a chosen copy (dispatch/choice.h).
inline constexpr std::string_view kChoiceType = "Choice";

// A `use` that the dispatcher can repeat: unmarked, so that every copy has
// it, not relative to the module (`self::`, or a path that starts with one
// of the module's own `names`), whose items the dispatcher lacks, and not
// binding a name of the dispatcher's own (`checked`, `Choice`).
bool is_shared_use(const syntax::ItemOther& item, const NameSet& names);

// The name `checked` or `Choice` in a `use` that the dispatcher would repeat
// but for that name and that its module would re-export (`pub use`,
// `pub(crate) use`): the dispatcher's own item takes that name.
std::optional<Cursor> reexported_under_own_name(const syntax::ItemOther& item, const NameSet& names);

// Adds the names that a `use` binds.
void add_use_names(const syntax::ItemOther& item, NameSet& names);

}  // namespace tf
