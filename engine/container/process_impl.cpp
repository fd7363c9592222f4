#include "container/process_impl.h"

namespace tf {

TokenStream process_impl(const syntax::LitStr& feature, syntax::ItemImpl impl_block,
                         const Context& context) {
    return TokenStream();
}

}  // namespace tf
