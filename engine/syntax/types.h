// Types printed back as written; their grammar is internal (grammar.h).
#pragma once
#include "syntax/ast.h"

namespace tf::syntax {

void print(const Type& type, TokenStream& out);

}  // namespace tf::syntax
