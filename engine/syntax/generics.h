// Generic parameters and where clauses printed back as written; their
// grammar is internal (grammar.h).
#pragma once
#include "syntax/ast.h"

namespace tf::syntax {

// The parameter list as written, `<...>` (nothing without one).
void print_generic_params(const Generics& generics, TokenStream& out);
// `where ...` as written (nothing without one).
void print_where_clause(const Generics& generics, TokenStream& out);

}  // namespace tf::syntax
