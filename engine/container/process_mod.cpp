#include "container/process_mod.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <variant>

#include "container/process_item.h"
#include "diagnostics/compile_error.h"
#include "parse/parse_stream.h"
#include "syntax/node_span.h"
#include "syntax/parse.h"
#include "syntax/path_eq.h"
#include "syntax/print.h"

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
        if (std::find(features.begin(), features.end(), lit->value) == features.end())
            return Selection::Drop;
    }
    attrs.erase(std::remove_if(attrs.begin(), attrs.end(), is_selection_attribute), attrs.end());
    return Selection::Keep;
}

namespace {

// One module being walked. Nested modules are walked with an explicit stack,
// not through the dispatcher, so nesting depth never costs native stack.
struct Frame {
    syntax::ItemMod module;
    std::optional<FeatureList> features;
    size_t next = 0;
};

}  // namespace

TokenStream process_mod(const syntax::LitStr& feature, syntax::ItemMod module,
                        std::optional<FeatureList> feature_list, const Context& context) {
    if (!module.has_body) return syntax::to_tokens(module);

    // The rewritten items and nested modules, which the modules being walked
    // refer to until they are printed.
    std::deque<TokenStream> outputs;
    auto output_item = [&](TokenStream tokens) {
        outputs.push_back(std::move(tokens));
        return syntax::Item{syntax::RawItem{TokenRange::all(outputs.back())}, {}};
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{std::move(module), std::move(feature_list), 0});
    for (;;) {
        Frame& frame = stack.back();
        if (!frame.module.has_body || frame.next == frame.module.items.size()) {
            TokenStream printed = syntax::to_tokens(frame.module);
            stack.pop_back();
            if (stack.empty()) return printed;
            Frame& parent = stack.back();
            parent.module.items[parent.next - 1] = output_item(std::move(printed));
            continue;
        }
        syntax::Item& item = frame.module.items[frame.next++];
        if (frame.features) {
            // Only the module handed over by the specializer selects; an error
            // there ends the whole call, which is this outermost frame.
            syntax::Attributes* attrs = syntax::attrs_of(item);
            if (attrs == nullptr) {
                return compile_error(
                    diagnostic_at(syntax::to_tokens(frame.module), kUnsupported, context));
            }
            Result<Selection> selection = select(*attrs, *frame.features, context);
            if (!selection) return compile_error(selection.error());
            if (*selection == Selection::Drop) {
                item = syntax::Item{syntax::RawItem{}, {}};
                continue;
            }
        }
        if (auto* nested = syntax::node_if<syntax::ItemMod>(&item)) {
            // What process_item does with a module in lenient mode: walk it
            // without a feature list.
            syntax::ItemMod taken = std::move(*nested);
            stack.push_back(Frame{std::move(taken), std::nullopt, 0});
            continue;
        }
        item = output_item(process_item(feature, std::move(item), false, context));
    }
}

}  // namespace tf
