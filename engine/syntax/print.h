// Printing nodes back to token trees, each token with its own span.
#pragma once
#include "syntax/ast.h"

namespace tf::syntax {

void print(const Attribute& attr, TokenStream& out);
// Every attribute of the list, in list order.
void print_attrs(const Attributes& attrs, TokenStream& out);
void print_outer_attrs(const Attributes& attrs, TokenStream& out);
void print_inner_attrs(const Attributes& attrs, TokenStream& out);

// The parameter list as written, `<...>` (nothing without one).
void print_generic_params(const Generics& generics, TokenStream& out);
// `where ...` as written (nothing without one).
void print_where_clause(const Generics& generics, TokenStream& out);

void print(const Type& type, TokenStream& out);
void print(const Pat& pat, TokenStream& out);
void print(const Receiver& receiver, TokenStream& out);
void print(const PatType& param, TokenStream& out);
void print(const FnArg& arg, TokenStream& out);  // without its trailing comma
void print(const Signature& sig, TokenStream& out);
// The block without the inner attributes at its head.
void print(const Block& block, TokenStream& out);

// Items print their outer attributes first, their inner attributes (from the
// attribute list) at the head of their body.
void print(const ItemFn& item, TokenStream& out);
void print(const ImplItem& item, TokenStream& out);
void print(const ItemImpl& item, TokenStream& out);
void print(const ItemMod& item, TokenStream& out);
void print(const Item& item, TokenStream& out);
void print(const RawItem& item, TokenStream& out);

// An impl block, or a module with a body, up to its members (its inner
// attributes printed), for a rewriter that writes the members straight
// into `out`; print_members_close ends the body from what this returned.
size_t print_until_members(const ItemImpl& item, TokenStream& out);
size_t print_until_members(const ItemMod& item, TokenStream& out);
void print_members_close(const ItemImpl& item, size_t open, TokenStream& out);
void print_members_close(const ItemMod& item, size_t open, TokenStream& out);

template <class Node>
TokenStream to_tokens(const Node& node) {
    TokenStream out;
    print(node, out);
    return out;
}

}  // namespace tf::syntax
