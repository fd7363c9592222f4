// Parameter patterns printed back as written.
#pragma once
#include "syntax/ast.h"

namespace tf::syntax {

void print(const Pat& pat, TokenStream& out);

}  // namespace tf::syntax
