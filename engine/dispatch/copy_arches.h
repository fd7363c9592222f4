// Where a copy's features can be enabled and checked at run time, and the
// gates that keep the copy to those architectures.
#pragma once
#include <cstdint>

#include "specialize/selection.h"
#include "context.h"
#include "dispatch/dispatch_copy.h"
#include "base/diagnostic.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// The architectures (dispatch/detectable_features.h) on which Rust
// 1.`minor` both enables and detects every feature of the list, never
// empty; otherwise why not, at the literal.
Result<uint8_t> copy_arches(const syntax::LitStr& lit, const FeatureList& features, unsigned minor);

// The `cfg` predicate that holds on those architectures:
// `target_arch = "aarch64"`, or `any(...)` of several `target_arch`.
TokenStream arch_predicate(uint8_t arches, const Context& context);

// What keeps a copy's items to where the copy exists: `#[cfg(ARCHES)]`, and
// `#[cfg(PREDICATE)]` for a conditional copy.
TokenStream copy_gates(const DispatchCopy& copy, const Context& context);

}  // namespace tf
