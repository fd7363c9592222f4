#pragma once
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// The feature literal's value split at ',' with spaces removed; see
// feature_list() in specialize/.
using FeatureList = std::vector<std::string>;

// Rewrites the items of a module; with a feature list, first keeps or drops
// each item by its #[for_target_feature("...")] marks.
TokenStream process_mod(const syntax::LitStr& feature, syntax::ItemMod module,
                        std::optional<FeatureList> feature_list, const Context& context);

}  // namespace tf
