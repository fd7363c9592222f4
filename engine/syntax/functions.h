// Functions and their parts printed back as written; they are read as
// items (items.h).
#pragma once
#include "syntax/ast.h"

namespace tf::syntax {

void print(const Receiver& receiver, TokenStream& out);
void print(const PatType& param, TokenStream& out);
void print(const FnArg& arg, TokenStream& out);  // without its trailing comma
void print(const Signature& sig, TokenStream& out);
// The block without the inner attributes at its head.
void print(const Block& block, TokenStream& out);
// Items print their outer attributes first, their inner attributes (from the
// attribute list) at the head of their body.
void print(const ItemFn& item, TokenStream& out);

}  // namespace tf::syntax
