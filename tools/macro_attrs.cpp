/*
 * Recognises the macros by spelling alone, with no name resolution: a parsed attribute by the last
 * name in its path, a raw token range by the same three names anywhere in it.
 */
#include "macro_attrs.h"

#include <string>
#include <string_view>

namespace tf {

Macro macro_of(const syntax::Attribute& attr) {
    if (attr.style != syntax::AttrStyle::Outer || attr.is_unsafe || attr.path.segments.empty() ||
        attr.form == syntax::AttrForm::NameValue)
        return Macro::None;
    // Generic arguments on any segment, as in `a::<T>::b`, rule the macro out.
    for (const auto& segment : attr.path.segments)
        if (segment.has_arguments) return Macro::None;
    const std::string& name = attr.path.segments.back().name;
    if (name == "unsafe_target_feature") return Macro::TargetFeature;
    if (name == "unsafe_target_feature_specialize") return Macro::Specialize;
    if (name == "target_feature_dispatch") return Macro::Dispatch;
    return Macro::None;
}

bool is_test_attr(const syntax::Attribute& attr) {
    // Only the bare `#[test]` counts; `#[test()]`, `#[::test]` and `#[core::test]` do not.
    return attr.style == syntax::AttrStyle::Outer && !attr.is_unsafe && !attr.path.leading_colon &&
           attr.path.segments.size() == 1 && attr.path.segments[0].name == "test" &&
           attr.form == syntax::AttrForm::Path;
}

// May say yes for a mere function of that name, so true means only that a closer look is needed.
bool mentions_macro(TokenRange range) {
    for (size_t i = 0; i < range.size(); ++i) {
        if (range[i].kind != TokenKind::Ident) continue;
        std::string_view name = range.text(i);
        if (name == "unsafe_target_feature" || name == "unsafe_target_feature_specialize" ||
            name == "target_feature_dispatch")
            return true;
    }
    return false;
}

}  // namespace tf
