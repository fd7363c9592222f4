// The renderings of a generics node that the rewritten functions use. The
// angle brackets, commas and `::` they add carry the call-site span; the
// parameters' own tokens keep theirs.
#pragma once
#include "context.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// `<'a: 'b, T: Bound, const N: usize>`: lifetimes first, then type and const
// parameters, each group in source order, with attributes and bounds but
// without defaults. Nothing without parameters.
void render_declared_params(const syntax::Generics& generics, TokenStream& out,
                            const Context& context);

// `<'a, T, N>`: lifetimes first, then the type and const parameters' names.
// Nothing without parameters.
void render_generic_args(const syntax::Generics& generics, TokenStream& out,
                         const Context& context);

// `::<T, N>` for a call: only type and const parameters, since lifetimes are
// inferred at a call (and naming a late-bound one is an error). Nothing when
// there are none.
void render_turbofish(const syntax::Generics& generics, TokenStream& out,
                      const Context& context);

// `where` and the predicates as written; nothing without predicates.
void render_where_clause(const syntax::Generics& generics, TokenStream& out);

}  // namespace tf
