// Impl blocks and their members printed back; they are read as items
// (items.h).
#pragma once
#include "syntax/ast.h"

namespace tf::syntax {

void print(const ImplItem& item, TokenStream& out);
void print(const ItemImpl& item, TokenStream& out);

// An impl block up to its members (its inner attributes printed), for a
// rewriter that writes the members straight into `out`;
// print_members_close ends the body from what this returned.
size_t print_until_members(const ItemImpl& item, TokenStream& out);
void print_members_close(const ItemImpl& item, size_t open, TokenStream& out);

}  // namespace tf::syntax
