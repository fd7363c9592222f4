#include "specialize/selection.h"

#include <cstddef>
#include <utility>

#include "container/process_mod.h"
#include "diagnostics/compile_error.h"
#include "diagnostics/diagnostic_at.h"
#include "diagnostics/messages.h"
#include "parse_stream/parse_stream.h"
#include "syntax/path_eq.h"
#include "syntax/syntax.h"

namespace tf {

bool is_selection_attribute(const syntax::Attribute& attr) {
    return attr.style == syntax::AttrStyle::Outer && !attr.is_unsafe &&
           attr.form == syntax::AttrForm::List && attr.args.stream != nullptr && !attr.args.eof() &&
           attr.args.token().kind == TokenKind::Open &&
           syntax::is_path_eq(attr.path, "for_target_feature");
}

// The first unmatched mark decides: marks after it are not even parsed. A
// kept item has had every mark matched, so all of them go in one pass at the
// end (erasing each in turn would cost quadratic time on an item with many
// marks).
Result<Selection> select(syntax::Attributes& attrs, const FeatureList& features,
                         const Context& context) {
    for (const syntax::Attribute& attr : attrs) {
        if (!is_selection_attribute(attr)) continue;
        Result<syntax::LitStr> lit =
            syntax::parse_single_lit_str(ParseStream(attr.args.inside(), context));
        if (!lit) return std::move(lit.error());
        bool listed = false;
        for (const std::string& feature : features) listed = listed || feature == lit->value;
        if (!listed) return Selection::Drop;
    }
    size_t kept = 0;
    for (size_t i = 0; i < attrs.size(); ++i) {
        if (is_selection_attribute(attrs[i])) continue;
        if (kept != i) attrs[kept] = std::move(attrs[i]);
        ++kept;
    }
    attrs.erase(attrs.begin() + static_cast<std::ptrdiff_t>(kept), attrs.end());
    return Selection::Keep;
}

namespace {

// Keeps or drops each item of the module handed over by the specializer by
// its marks, before anything is written: an error there ends the whole
// call. Dropped items become raw items that print nothing.
Result<Unit> select_items(syntax::ItemMod& module, const FeatureList& features, const Context& context) {
    for (syntax::Item& item : module.items) {
        syntax::Attributes* attrs = syntax::attrs_of(item);
        if (attrs == nullptr) {
            return diagnostic_at(syntax::to_tokens(module), messages::unreadable_item(context), context);
        }
        Result<Selection> selection = select(*attrs, features, context);
        if (!selection) return std::move(selection.error());
        if (*selection == Selection::Drop) item = syntax::Item{syntax::RawItem{}, {}};
    }
    return Unit{};
}

}  // namespace

void process_selected_mod(const FeatureLiteral& feature, syntax::ItemMod module, const FeatureList& features,
                          const Context& context, TokenStream& out) {
    if (module.has_body) {
        Result<Unit> selected = select_items(module, features, context);
        if (!selected) return append_compile_error(selected.error(), out);
    }
    process_mod(feature, std::move(module), context, out);
}

}  // namespace tf
