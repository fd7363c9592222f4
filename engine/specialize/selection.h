// Which items of a module a copy keeps: an item marked
// #[for_target_feature("...")] is kept only where its marks name features
// of the copy.
#pragma once
#include "base/diagnostic.h"
#include "context.h"
#include "function/process_function.h"
#include "specialize/feature_list.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// `#[for_target_feature(...)]` (any delimiter, optional leading `::`); the
// bare, name-value and inner forms are ordinary attributes.
bool is_selection_attribute(const syntax::Attribute& attr);

enum class Selection { Keep, Drop };

// Removes the item's matched selection attributes, or says that one of them
// names a feature outside the list.
Result<Selection> select(syntax::Attributes& attrs, const FeatureList& features,
                         const Context& context);

// What process_mod writes for the module once each of its items is kept or
// dropped by its marks; an error in a mark replaces the whole module.
void process_selected_mod(const FeatureLiteral& feature, syntax::ItemMod module, const FeatureList& features,
                          const Context& context, TokenStream& out);

}  // namespace tf
