/*
 * Decides by spelling alone, without resolving names, whether an attribute calls a known macro or
 * is the built-in `#[test]`, and whether a token range names such a macro at any depth.
 */
#include "macro_attrs.h"

#include <string>
#include <string_view>

namespace tf {

const MacroEntry* macro_of(const syntax::Attribute& attr) {
    if (attr.style != syntax::AttrStyle::Outer || attr.is_unsafe || attr.path.segments.empty() ||
        attr.form == syntax::AttrForm::NameValue)
        return nullptr;
    // Generic arguments on any segment, not just the last, rule out a macro.
    for (const auto& segment : attr.path.segments)
        if (segment.has_arguments) return nullptr;
    return macro_named(attr.path.segments.back().name);
}

bool is_test_attr(const syntax::Attribute& attr) {
    return attr.style == syntax::AttrStyle::Outer && !attr.is_unsafe && !attr.path.leading_colon &&
           attr.path.segments.size() == 1 && attr.path.segments[0].name == "test" &&
           attr.form == syntax::AttrForm::Path;
}

bool mentions_macro(TokenRange range) {
    for (size_t i = 0; i < range.size(); ++i) {
        if (range[i].kind != TokenKind::Ident) continue;
        if (macro_named(range.text(i))) return true;
    }
    return false;
}

}  // namespace tf
