// Whether an attribute's path is the given `::`-separated name.
#pragma once
#include <string_view>

#include "syntax/ast.h"

namespace tf::syntax {

bool is_path_eq(const Path& path, std::string_view name);

}  // namespace tf::syntax
