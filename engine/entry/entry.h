// The two macro entries and the item dispatcher. The bridge and tf-expand
// both call these, so the tool shows exactly what the compiler gets.
#pragma once
#include "context.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// #[unsafe_target_feature("...")]: `args` are the tokens inside the
// attribute's parentheses, `item` the annotated item.
TokenStream unsafe_target_feature(const TokenStream& args, const TokenStream& item,
                                  const Context& context);

// #[unsafe_target_feature_specialize(...)] on a module.
TokenStream unsafe_target_feature_specialize(const TokenStream& args, const TokenStream& item,
                                             const Context& context);

// Sends an item to the rewriter for its kind. In strict mode an item of any
// other kind is an error; in lenient mode it is printed back unchanged.
TokenStream process_item(const syntax::LitStr& feature, syntax::Item item, bool strict,
                         const Context& context);

}  // namespace tf
