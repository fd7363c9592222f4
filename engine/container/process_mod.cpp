#include "container/process_mod.h"

namespace tf {

TokenStream process_mod(const syntax::LitStr& feature, syntax::ItemMod module,
                        std::optional<FeatureList> feature_list, const Context& context) {
    return TokenStream();
}

}  // namespace tf
