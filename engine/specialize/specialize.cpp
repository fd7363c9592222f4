#include "entry/entry.h"

namespace tf {

TokenStream unsafe_target_feature_specialize(const TokenStream& args, const TokenStream& item,
                                             const Context& context) {
    return TokenStream();
}

}  // namespace tf
