#include "specialize/specialize.h"

#include <utility>

#include "container/process_mod.h"
#include "specialize/shared_items.h"
#include "diagnostics/compile_error.h"
#include "diagnostics/messages.h"
#include "specialize/feature_list.h"
#include "specialize/specialize_args.h"
#include "syntax/syntax.h"

namespace tf {

namespace {

// `#[cfg(predicate)]`: the template's tokens at the call site, `cfg` at the
// argument's literal, the predicate's tokens with their own spans; they are
// written to `tokens`, which must outlive the attribute.
syntax::Attribute cfg_attribute(const SpecializeArg& arg, TokenRange predicate, TokenStream& tokens,
                                const Context& context) {
    Span call_site = context.call_site;
    syntax::Attribute attr;
    attr.style = syntax::AttrStyle::Outer;
    attr.path.segments.push_back(syntax::Path::Segment{"cfg", false});
    attr.form = syntax::AttrForm::List;
    tokens.push_punct('#', Spacing::Alone, call_site);
    size_t bracket = tokens.open_group(Delimiter::Bracket, call_site, call_site);
    tokens.push_ident("cfg", arg.lit().span());
    size_t paren = tokens.open_group(Delimiter::Parenthesis, call_site, call_site);
    append(tokens, predicate);
    tokens.close_group(paren, call_site);
    tokens.close_group(bracket, call_site);
    attr.tokens = TokenRange::all(tokens);
    attr.args = Cursor{&tokens, static_cast<uint32_t>(paren), static_cast<uint32_t>(tokens.close_of(bracket))};
    return attr;
}

// Outer attributes come first in an item's list; the new one goes after
// the last of them so that the list keeps that order.
void append_outer(syntax::Attributes& attrs, syntax::Attribute attr) {
    auto position = attrs.begin();
    while (position != attrs.end() && position->style == syntax::AttrStyle::Outer) ++position;
    attrs.insert(position, std::move(attr));
}

Diagnostic unnameable_copy(const std::string& module_name, const SpecializeArg& arg,
                           const std::string& name, const std::string& fault) {
    std::string literal(arg.lit().token.text(0));
    return Diagnostic::at(arg.lit().span(),
                          messages::unnameable_copy(module_name, printable(literal), printable(name), fault));
}

}  // namespace

ModuleCopies::ModuleCopies(const syntax::ItemMod& module, size_t copies, const Context& context)
    : module_(module), context_(context), items_(module.items, copies, context) {}

void ModuleCopies::append_copy(const SpecializeArg& arg, TokenStream& out, const TokenRange* gate,
                               const FeatureList* name_features) {
    const Token& ident = module_.ident[0];
    const std::string module_ident = (ident.raw ? "r#" : "") + std::string(module_.ident.text(0));
    FeatureList features = feature_list(arg.lit().value);
    const FeatureList& named = name_features ? *name_features : features;
    std::string name = copy_name(module_ident, named);
    // A name that is no identifier ends only this copy; the others are
    // still emitted, each in its place.
    if (std::optional<std::string> fault = copy_name_fault(ident.raw, named)) {
        append_compile_error(unnameable_copy(module_ident, arg, name, *fault), out);
        return;
    }
    // The copy has a head of its own; only its name and gate are new.
    syntax::ItemModHead head = module_;
    TokenStream copy_ident, gate_tokens, cfg_tokens;
    copy_ident.push_ident(name, ident.span);
    head.ident = TokenRange::all(copy_ident);
    if (gate) append_outer(head.attrs, cfg_attribute(arg, *gate, gate_tokens, context_));
    if (const TokenRange* predicate = arg.condition())
        append_outer(head.attrs, cfg_attribute(arg, *predicate, cfg_tokens, context_));
    items_.write_copy(arg.lit(), head, features, out);
}

}  // namespace tf
