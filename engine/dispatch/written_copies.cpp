/*
 * Tries the selection on each marked item for one feature list and stops at the first failure; the
 * selected result itself is discarded, so the module stays unchanged.
 */
#include "dispatch/written_copies.h"

#include "syntax/syntax.h"

namespace tf {

bool copy_is_written(const syntax::ItemMod& module, const FeatureList& features, const Context& context) {
    for (const syntax::Item& item : module.items) {
        const syntax::Attributes* attrs = syntax::attrs_of(item);
        if (attrs == nullptr) return false;
        bool marked = false;
        for (const syntax::Attribute& attr : *attrs) marked = marked || is_selection_attribute(attr);
        // Unmarked items are passed over before their attributes are copied.
        if (!marked) continue;
        // select() takes the marks off the list it is given.
        syntax::Attributes scratch = *attrs;
        if (!select(scratch, features, context)) return false;
    }
    return true;
}

}  // namespace tf
