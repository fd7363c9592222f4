#include "dispatch/hidden_copies.h"

#include "dispatch/outside_impls.h"
#include "dispatch/quiet_imports.h"
#include "syntax/quote.h"

namespace tf {

namespace {

// `pub(super)` or `pub(in super)`, spelled either way.
bool is_pub_super(const syntax::Visibility& vis) {
    const TokenStream& s = *vis.stream;
    auto is_ident = [](const TokenStream& in, size_t i, std::string_view text) {
        const Token& t = in[i];
        return t.kind == TokenKind::Ident && !t.raw && in.text(i) == text;
    };
    if (vis.size() < 2 || !is_ident(s, vis.begin, "pub")) return false;
    const size_t group = vis.begin + 1;
    const Token& open = s[group];
    if (open.kind != TokenKind::Open || open.delimiter != Delimiter::Parenthesis || s.tree_end(group) != vis.end)
        return false;
    // The group's contents may not have been read yet.
    size_t begin = 0, end = 0;
    const TokenStream& inside = s.contents_of(group, begin, end);
    if (end - begin == 1) return is_ident(inside, begin, "super");
    return end - begin == 2 && is_ident(inside, begin, "in") && is_ident(inside, begin + 1, "super");
}

}  // namespace

HiddenCopies::HiddenCopies(const syntax::ItemMod& module, const NameSet& defined, const NameSet& taken,
                           const Context& context)
    : module_(module), name_("__copies") {
    while (taken.contains(name_)) name_.insert(0, "_");
    quote(copy_vis_, context, "pub(super)");
    quote(function_vis_, context, "pub(in super::super)");
    module_.vis = TokenRange::all(copy_vis_);
    for (syntax::Item& item : module_.items) {
        auto* function = syntax::node_if<syntax::ItemFn>(&item);
        if (function != nullptr && is_pub_super(function->vis)) function->vis = TokenRange::all(function_vis_);
    }
    quiet_imports(module_, allow_, context);
    impls_as_traits(module_, defined, impl_tokens_, context);
}

size_t HiddenCopies::open_module(const Context& context, TokenStream& out) const {
    const Span call_site = context.call_site;
    TokenStream name = make_ident(name_, call_site);
    // The glob finds what `super::` reached from the module; a copy that
    // needs none of it leaves it unused. What the copies' functions do not
    // use of their public items no one can use, and the fallback, which
    // holds the same items, reports what is dead in the module.
    quote(out, context, "#[allow(dead_code)] mod #name", {{"name", name}});
    const size_t body = out.open_group(Delimiter::Brace, call_site, call_site);
    quote(out, context, "#[allow(unused_imports)] use super::super::*;");
    return body;
}

}  // namespace tf
