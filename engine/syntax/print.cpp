#include "syntax/print.h"

namespace tf::syntax {

void print(const Attribute&, TokenStream&) {}
void print_attrs(const Attributes&, TokenStream&) {}
void print_outer_attrs(const Attributes&, TokenStream&) {}
void print_inner_attrs(const Attributes&, TokenStream&) {}
void print_generic_params(const Generics&, TokenStream&) {}
void print_where_clause(const Generics&, TokenStream&) {}
void print(const Type&, TokenStream&) {}
void print(const Pat&, TokenStream&) {}
void print(const Receiver&, TokenStream&) {}
void print(const PatType&, TokenStream&) {}
void print(const FnArg&, TokenStream&) {}
void print(const Signature&, TokenStream&) {}
void print(const Block&, TokenStream&) {}
void print(const ItemFn&, TokenStream&) {}
void print(const ImplItem&, TokenStream&) {}
void print(const ItemImpl&, TokenStream&) {}
void print(const ItemMod&, TokenStream&) {}
void print(const Item&, TokenStream&) {}
void print(const RawItem&, TokenStream&) {}

}  // namespace tf::syntax
