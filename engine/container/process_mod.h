#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context.h"
#include "function/process_function.h"
#include "base/diagnostic.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// The feature literal's value split at ',' with spaces removed; see
// feature_list() in specialize/.
using FeatureList = std::vector<std::string>;

// `#[for_target_feature(...)]` (any delimiter, optional leading `::`); the
// bare, name-value and inner forms are ordinary attributes.
bool is_selection_attribute(const syntax::Attribute& attr);

enum class Selection { Keep, Drop };

// Removes the item's matched selection attributes, or says that one of them
// names a feature outside the list.
Result<Selection> select(syntax::Attributes& attrs, const FeatureList& features,
                         const Context& context);

// Rewrites the items of a module; with a feature list, first keeps or drops
// each item by its #[for_target_feature("...")] marks. The module, or the
// compile error that replaces it, is appended to `out`.
void process_mod(const FeatureLiteral& feature, syntax::ItemMod module,
                 std::optional<FeatureList> feature_list, const Context& context, TokenStream& out);

inline TokenStream process_mod(const FeatureLiteral& feature, syntax::ItemMod module,
                               std::optional<FeatureList> feature_list, const Context& context) {
    TokenStream out;
    process_mod(feature, std::move(module), std::move(feature_list), context, out);
    return out;
}

}  // namespace tf
