/*
 * Looks for a `use` item and, if there is one, writes the attribute's tokens once and puts an
 * attribute referring to them in front of each such item's own.
 */
#include "dispatch/quiet_imports.h"

#include "syntax/quote.h"

namespace tf {

void quiet_imports(syntax::ItemMod& module, TokenStream& tokens, const Context& context) {
    bool any = false;
    for (const syntax::Item& item : module.items) {
        const auto* other = syntax::node_if<syntax::ItemOther>(&item);
        any = any || (other != nullptr && other->kind == syntax::ItemKind::Use);
    }
    if (!any) return;
    // The stream has to be empty on entry, since the positions 3 and 1 used below count from its
    // start.
    quote(tokens, context, "#[allow(unused_imports)]");
    syntax::Attribute attr;
    attr.style = syntax::AttrStyle::Outer;
    attr.path.segments.push_back(syntax::Path::Segment{"allow", false});
    attr.form = syntax::AttrForm::List;
    attr.tokens = TokenRange::all(tokens);
    // `#`, `[`, `allow`, then the list's group.
    attr.args = Cursor{&tokens, 3, static_cast<uint32_t>(tokens.close_of(1))};
    for (syntax::Item& item : module.items) {
        auto* other = syntax::node_if<syntax::ItemOther>(&item);
        if (other != nullptr && other->kind == syntax::ItemKind::Use) other->attrs.insert(other->attrs.begin(), attr);
    }
}

}  // namespace tf
