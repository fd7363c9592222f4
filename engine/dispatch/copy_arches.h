// Where a copy's features can be checked at run time.
#pragma once
#include <cstdint>

#include "container/process_mod.h"
#include "parse_stream/diagnostic.h"
#include "syntax/ast.h"

namespace tf {

// The architectures (dispatch/detectable_features.h) on which the standard
// library detects every feature of the list, never empty; otherwise why not,
// at the literal.
Result<uint8_t> copy_arches(const syntax::LitStr& lit, const FeatureList& features);

}  // namespace tf
