/*
 * Sorts a module's impls by role and rewrites the dispatched ones for two places. For a copy,
 * impls_as_traits turns each into a trait and an impl of that trait; for the dispatcher's module,
 * append_dispatched_impls writes an inherent impl whose methods call through those traits. The two
 * sides share no data but agree on the trait's name, which both derive from the impl's index in
 * the item list. Both must therefore start from the same items in the same order, and with the
 * same set of defined names.
 */
#include "dispatch/outside_impls.h"

#include "diagnostics/compile_error.h"
#include "diagnostics/messages.h"
#include "dispatch/dispatcher_function.h"
#include "dispatch/printed_tokens.h"
#include "syntax/quote.h"
#include "syntax/syntax.h"

namespace tf {

namespace {

// The self type's first name as printed: `super`, `crate`, `State`, ...
std::string_view first_name(const syntax::ItemImpl& impl) {
    PodVector<Cursor> tokens = dispatch::printed(impl.self_ty.tokens);
    // A type that starts with something other than an identifier, such as `&` or `[`, gives an
    // empty name, which impl_role treats as local.
    if (tokens.empty() || tokens[0].token().kind != TokenKind::Ident) return {};
    return tokens[0].text();
}

// Any written visibility counts, so a `pub(crate)` method is dispatched like a `pub` one.
bool is_public(const syntax::Visibility& vis) { return vis.size() > 0; }

syntax::ItemFn as_function(const syntax::ImplItemFn& method) {
    return syntax::ItemFn{method.attrs, method.vis, method.sig, method.block};
}

}  // namespace

ImplRole impl_role(const syntax::ItemImpl& impl, const NameSet& defined) {
    const std::string_view name = first_name(impl);
    // `self::X` and a name the module defines are the module's own; an
    // imported name, `super::` and `crate::` paths come from outside.
    const bool outside = name == "super" || name == "crate" || (!name.empty() && name != "self" && !defined.contains(name));
    // An impl marked `default` or `unsafe` is left in each copy as written, even where its type
    // comes from outside.
    if (!outside || !impl.defaultness.empty() || !impl.unsafety.empty()) return ImplRole::Local;
    // Tested before the generics, so a generic trait impl is refused as a trait impl.
    if (impl.trait_part.size() > 0) return ImplRole::RefusedTrait;
    if (!impl.generics.params.empty() || impl.generics.where_clause) return ImplRole::RefusedGeneric;
    return ImplRole::Dispatched;
}

Diagnostic refused_impl(const syntax::ItemImpl& impl, ImplRole role, const Context& context) {
    const Span at = dispatch::first_printed_span(impl.self_ty.tokens, context);
    if (role == ImplRole::RefusedTrait) {
        return Diagnostic::at(at, messages::foreign_trait_impl());
    }
    return Diagnostic::at(at, messages::generic_impl());
}

std::string methods_trait_name(size_t index) { return "__Methods_" + std::to_string(index); }

void impls_as_traits(syntax::ItemMod& module, const NameSet& defined, std::deque<TokenStream>& tokens,
                     const Context& context) {
    // Serves as the test for any work at all and as the basis of the reservation. Each impl that
    // is not local adds two, and a dispatched one grows the list by one item: five items with two
    // such impls give 4, and room for 5 + 4 / 2 = 7.
    size_t needed = 0;
    for (const syntax::Item& item : module.items) {
        const auto* impl = syntax::node_if<syntax::ItemImpl>(&item);
        if (impl && impl_role(*impl, defined) != ImplRole::Local) needed += 2;
    }
    if (needed == 0) return;
    // The trait is named after the impl's place among the items as written,
    // which the dispatcher's module counts the same way.
    syntax::ItemList rebuilt;
    rebuilt.reserve(module.items.size() + needed / 2);
    for (size_t index = 0; index < module.items.size(); ++index) {
        syntax::Item& item = module.items[index];
        auto* impl = syntax::node_if<syntax::ItemImpl>(&item);
        const ImplRole role = impl ? impl_role(*impl, defined) : ImplRole::Local;
        if (role == ImplRole::Local) {
            // Items keep their relative order, and a local impl moves over untouched.
            rebuilt.push_back(std::move(item));
            continue;
        }
        // A refused impl is the dispatcher's module's diagnostic alone.
        if (role != ImplRole::Dispatched) continue;
        const TokenStream name = make_ident(methods_trait_name(index), context.call_site);
        // The trait: each method's signature.
        TokenStream& declaration = tokens.emplace_back();
        quote(declaration, context, "#[allow(non_camel_case_types, dead_code)] pub(crate) trait #name",
              {{"name", name}});
        const size_t body = declaration.open_group(Delimiter::Brace, context.call_site, context.call_site);
        for (const syntax::ImplItem& member : impl->items) {
            const auto* method = member.get_if<syntax::Box<syntax::ImplItemFn>>();
            if (!method) continue;
            // Private methods are declared too, because the impl below keeps their bodies and Rust
            // rejects a trait impl with a method that its trait does not declare.
            syntax::print((*method)->sig, declaration);
            declaration.push_punct(';', Spacing::Alone, context.call_site);
        }
        declaration.close_group(body, context.call_site);
        // The range is taken once the group is closed, so that it covers the whole trait. Later
        // additions at the end of the deque leave this stream where it is, which keeps the range
        // valid.
        rebuilt.push_back(syntax::Item{syntax::ItemOther{syntax::ItemKind::Trait, {}, TokenRange::all(declaration)}, {}});
        // The impl, of the trait: its methods without their visibility,
        // which a trait's members do not take.
        TokenStream& trait_part = tokens.emplace_back();
        quote(trait_part, context, "#name for", {{"name", name}});
        impl->trait_part = TokenRange::all(trait_part);
        for (syntax::ImplItem& member : impl->items)
            if (auto* method = member.get_if<syntax::Box<syntax::ImplItemFn>>()) (*method)->vis = syntax::Visibility{};
        // `impl` points into `item`, so its edits have to come before this move.
        rebuilt.push_back(std::move(item));
    }
    module.items = std::move(rebuilt);
}

void append_dispatched_impls(const syntax::ItemMod& module, const NameSet& defined,
                             const std::vector<DispatchCopy>& copies, const std::string& fallback,
                             const Context& context, TokenStream& out) {
    // This needs the items as they were before impls_as_traits, which shifts the indexes, clears
    // the methods' visibility and gives the impls a trait part. With a `use` and two dispatched
    // impls the names are `__Methods_1` and `__Methods_2`, whereas in the rewritten list the
    // second impl would stand at 4 and count as refused.
    for (size_t index = 0; index < module.items.size(); ++index) {
        const auto* impl = syntax::node_if<syntax::ItemImpl>(&module.items[index]);
        if (!impl) continue;
        const ImplRole role = impl_role(*impl, defined);
        if (role == ImplRole::Local) continue;
        if (role != ImplRole::Dispatched) {
            append_compile_error(refused_impl(*impl, role, context), out);
            continue;
        }
        const std::string trait = methods_trait_name(index);
        quote(out, context, "impl #self_ty", {{"self_ty", impl->self_ty.tokens}});
        const size_t body = out.open_group(Delimiter::Brace, impl->brace.span, impl->brace.whole_span);
        for (const syntax::ImplItem& member : impl->items) {
            const auto* method = member.get_if<syntax::Box<syntax::ImplItemFn>>();
            // Private methods get no dispatching counterpart; they stay reachable through the
            // copies' traits.
            if (!method || !is_public((*method)->vis)) continue;
            Result<Unit> written = dispatcher_method(as_function(**method), copies, fallback, trait, context, out);
            // The error goes inside the impl's braces, and the methods after it are still written.
            if (!written) append_compile_error(written.error(), out);
        }
        out.close_group(body, impl->brace_close);
    }
}

// Applies the same role and visibility tests as append_dispatched_impls, so an impl with private
// methods alone does not count as something to dispatch.
bool dispatches_methods(const syntax::ItemMod& module, const NameSet& defined) {
    for (const syntax::Item& item : module.items) {
        const auto* impl = syntax::node_if<syntax::ItemImpl>(&item);
        if (!impl || impl_role(*impl, defined) != ImplRole::Dispatched) continue;
        for (const syntax::ImplItem& member : impl->items) {
            const auto* method = member.get_if<syntax::Box<syntax::ImplItemFn>>();
            if (method && is_public((*method)->vis)) return true;
        }
    }
    return false;
}

}  // namespace tf
