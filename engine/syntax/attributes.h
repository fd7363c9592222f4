// Attributes: read at the current position, and printed back as written.
#pragma once
#include "parse_stream/parse_stream.h"
#include "syntax/ast.h"

namespace tf::syntax {

// Attributes at the current position, while present: `#![...]` / `#[...]`.
Result<Attributes> parse_inner_attrs(ParseStream& input);
Result<Attributes> parse_outer_attrs(ParseStream& input);

void print(const Attribute& attr, TokenStream& out);
// Every attribute of the list, in list order.
void print_attrs(const Attributes& attrs, TokenStream& out);
void print_outer_attrs(const Attributes& attrs, TokenStream& out);
void print_inner_attrs(const Attributes& attrs, TokenStream& out);

}  // namespace tf::syntax
