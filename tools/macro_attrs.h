// The attributes that make the compiler call a macro on an item: those of
// this crate (abi/macro_table.h), and the built-in `#[test]`.
#pragma once
#include "abi/macros.h"
#include "syntax/ast.h"
#include "tokens/token_range.h"
#include "tokens/token_stream.h"

namespace tf {

// The macro an attribute invokes, by the last segment of its path, as the
// compiler resolves `unsafe_target_feature::unsafe_target_feature` too; null
// for any other attribute.
const MacroEntry* macro_of(const syntax::Attribute& attr);

bool is_test_attr(const syntax::Attribute& attr);

// Whether the stream names one of the macros anywhere; without that, an
// item needs no look inside.
bool mentions_macro(TokenRange range);
inline bool mentions_macro(const TokenStream& stream) { return mentions_macro(TokenRange::all(stream)); }

}  // namespace tf
