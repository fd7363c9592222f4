#include "dispatch/fallback_copy.h"

#include <deque>

#include "specialize/selection.h"
#include "diagnostics/compile_error.h"
#include "diagnostics/diagnostic_at.h"
#include "dispatch/outside_impls.h"
#include "dispatch/quiet_imports.h"
#include "diagnostics/messages.h"
#include "syntax/syntax.h"

namespace tf {

void fallback_copy(const syntax::ItemMod& module, const std::string& name, const NameSet& defined,
                   const Context& context, TokenStream& out) {
    syntax::ItemMod copy = module;
    TokenStream ident;
    ident.push_ident(name, module.ident[0].span);
    copy.ident = TokenRange::all(ident);
    TokenStream allow;
    quiet_imports(copy, allow, context);
    std::deque<TokenStream> impl_tokens;
    impls_as_traits(copy, defined, impl_tokens, context);
    // The feature list of the empty literal "": no feature, one empty entry,
    // so that `#[for_target_feature("")]` keeps an item in this copy alone
    // (a dispatched copy's features are never empty).
    const FeatureList no_features{""};
    for (syntax::Item& item : copy.items) {
        // As in the specialized copies: an item without an attribute list is
        // one the parser could not read.
        syntax::Attributes* attrs = syntax::attrs_of(item);
        if (attrs == nullptr) {
            return append_compile_error(
                diagnostic_at(syntax::to_tokens(copy), messages::unreadable_item(context), context), out);
        }
        Result<Selection> selection = select(*attrs, no_features, context);
        if (!selection) return append_compile_error(selection.error(), out);
        if (*selection == Selection::Drop) item = syntax::Item{syntax::RawItem{}, {}};
    }
    syntax::print(copy, out);
}

}  // namespace tf
