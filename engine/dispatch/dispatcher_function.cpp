#include "dispatch/dispatcher_function.h"

#include <string>
#include <utility>

#include "diagnostics/compile_error.h"
#include "diagnostics/diagnostic_at.h"
#include "dispatch/copy_arches.h"
#include "diagnostics/messages.h"
#include "dispatch/detectable_features.h"
#include "dispatch/printed_tokens.h"
#include "function/generics.h"
#include "function/process_function.h"
#include "syntax/path_eq.h"
#include "syntax/syntax.h"
#include "syntax/quote.h"

namespace tf {

namespace {

using namespace syntax;

using dispatch::first_printed_span;

// The parameters in forwarding form (`name: Type`) and the call's arguments:
// a pattern other than a plain name becomes the placeholder `__arg_N__`, as
// the rewriting of the copies does.
struct Forwarding {
    std::vector<TokenStream> params;
    std::vector<TokenStream> args;
};

Result<Forwarding> forwarding(const Signature& sig, const Context& context) {
    Forwarding out;
    for (size_t i = 0; i < sig.inputs.size(); ++i) {
        TokenStream param, arg;
        if (const auto* typed = sig.inputs[i].arg.get_if<PatType>()) {
            // A `#[cfg]` on a parameter would have to remove the argument too.
            if (!typed->attrs.empty()) {
                return diagnostic_at(to_tokens(typed->attrs.front()), messages::parameter_attribute(context), context);
            }
            if (typed->pat.kind == Pat::Kind::Ident) {
                append(arg, typed->pat.ident);
            } else {
                arg.push_ident("__arg_" + std::to_string(i) + "__",
                               first_printed_span(typed->pat.tokens, context));
            }
            param.append(arg);
            append(param, typed->colon);
            print(typed->ty, param);
        } else {
            // Only methods have one; the compiler says so at the fallback's.
            print(sig.inputs[i].arg.get<Receiver>(), param);
            arg.push_ident("self", context.call_site);
        }
        out.params.push_back(std::move(param));
        out.args.push_back(std::move(arg));
    }
    return out;
}

bool is_path_among(const Attribute& attr, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (is_path_eq(attr.path, name)) return true;
    return false;
}

// What the dispatcher keeps of the function's outer attributes: its gates,
// its documentation and what concerns its callers. A checked function keeps
// `must_use`, since ignoring `Some` of the result is the same mistake, and
// `track_caller`, so that a panic in the copy reports the test's call.
TokenStream dispatcher_attributes(const Attributes& attrs, bool checked) {
    TokenStream out;
    for (const Attribute& attr : attrs) {
        if (attr.style != AttrStyle::Outer) continue;
        bool keep = checked ? is_path_among(attr, {"cfg", "cfg_attr", "must_use", "track_caller"})
                            : is_path_among(attr, {"cfg", "cfg_attr", "doc", "allow", "deny",
                                                 "must_use", "deprecated", "track_caller"});
        if (keep) print(attr, out);
    }
    return out;
}

// `#[doc(hidden)]`, which hides the checked function's re-export too.
bool is_doc_hidden(const Attributes& attrs) {
    for (const Attribute& attr : attrs) {
        if (attr.style != AttrStyle::Outer || attr.form != AttrForm::List || !is_path_eq(attr.path, "doc")) continue;
        if (attr.args.stream == nullptr || attr.args.eof() || attr.args.token().kind != TokenKind::Open) continue;
        PodVector<Cursor> inside = dispatch::printed(dispatch::contents(attr.args));
        if (inside.size() == 1 && dispatch::is_word(inside[0], "hidden")) return true;
    }
    return false;
}

// `any(target_arch = "x86", target_arch = "x86_64")` or
// `target_arch = "aarch64"`, within `all(..., predicate)` for a conditional
// copy.
TokenStream branch_cfg(const DispatchCopy& copy, const ArchSpelling& arch, const Context& context) {
    TokenStream arch_cfg = arch_predicate(arch.arch, context);
    const TokenRange* predicate = copy.arg->condition();
    if (!predicate) return arch_cfg;
    TokenStream out;
    quote(out, context, "all(#arch, #predicate)", {{"arch", arch_cfg}, {"predicate", *predicate}});
    return out;
}

// `::std::arch::is_x86_feature_detected!("avx2") && ...`, each name a literal
// at the argument's literal.
TokenStream detection(const DispatchCopy& copy, const ArchSpelling& arch, const Context& context) {
    const char* macro = arch.detection_macro;
    Span at = copy.arg->lit().span();
    TokenStream out;
    // Chosen at compile time, or on an architecture without detection.
    if (copy.at_compile_time || macro == nullptr) {
        // `::core::cfg!(all(target_feature = "avx2", ...))`: a constant.
        TokenStream features;
        for (size_t i = 0; i < copy.features.size(); ++i) {
            TokenStream lit;
            lit.push_literal(string_literal_text(copy.features[i]), at);
            quote(features, context, i == 0 ? "target_feature = #lit" : ", target_feature = #lit", {{"lit", lit}});
        }
        quote(out, context, "::core::cfg!(all(#features))", {{"features", features}});
        return out;
    }
    for (size_t i = 0; i < copy.features.size(); ++i) {
        if (i > 0) quote(out, context, "&&");
        TokenStream name, lit;
        name.push_ident(macro, context.call_site);
        lit.push_literal(string_literal_text(copy.features[i]), at);
        quote(out, context, "::std::arch::#macro!(#lit)", {{"macro", name}, {"lit", lit}});
    }
    return out;
}

// `any(...)` of the `branch_cfg` of each architecture on which the copy's
// features are detected: where the copy exists.
TokenStream detected_cfg(const DispatchCopy& copy, const Context& context) {
    std::vector<TokenStream> branches = branch_gates(copy, context);
    if (branches.size() == 1) return std::move(branches[0]);
    TokenStream out;
    quote(out, context, "any(#(#branches),*)", {{"branches", branches}});
    return out;
}

// `if detected { return CALL; }`; `call` is the call of the copy's function
// from where the branch stands. Where the copy does not exist its detector
// is `false` and its module the fallback (append_detector,
// append_absent_copy), so the branch needs no `cfg` and no macro.
void append_branch(const DispatchCopy& copy, const TokenStream& call, TokenStream& out, const Context& context) {
    quote(out, context, "if #detected { return #call; }", {{"detected", detector_call(copy, context)}, {"call", call}});
}

// Whether the type is `!`, as written or within parentheses or fragments.
bool is_never(TokenRange type) {
    PodVector<Cursor> tokens = dispatch::printed(type);
    while (tokens.size() == 1 && tokens[0].token().kind == TokenKind::Open &&
           tokens[0].token().delimiter == Delimiter::Parenthesis)
        tokens = dispatch::printed(dispatch::contents(tokens[0]));
    return tokens.size() == 1 && tokens[0].token().is_punct('!');
}

// The parts of a function's signature that every emitted function shares.
struct Shape {
    TokenStream declared, turbofish, where_clause;
    Forwarding forwarding;
    TokenRange result;  // the type after `->`, or empty
    bool is_unsafe;
    bool returns_never;
    bool fallback_only;  // see Dispatch::FallbackOnly
};

// The shape of a function's or method's signature, or the diagnostic for a
// parameter that cannot be passed on.
Result<Shape> shape_of(const ItemFn& function, bool fallback_only, const Context& context) {
    Result<Forwarding> forwarded = forwarding(function.sig, context);
    if (!forwarded) return forwarded.error();
    Shape shape;
    shape.forwarding = forwarded.take();
    shape.is_unsafe = !function.sig.unsafety.empty();
    shape.fallback_only = fallback_only;
    const TokenRange output = function.sig.output;
    if (output.size() > 2) shape.result = TokenRange{output.stream, output.begin + 2, output.end};
    shape.returns_never = !shape.result.empty() && is_never(shape.result);
    render_declared_params(function.sig.generics, shape.declared, context);
    render_turbofish(function.sig.generics, shape.turbofish, context);
    render_where_clause(function.sig.generics, shape.where_clause);
    return shape;
}

// `PATH::name::<T>(args)`, inside `unsafe { }` for an unsafe function.
TokenStream call_of(const Shape& shape, const ItemFn& function, const TokenStream& path,
                    const Context& context) {
    TokenStream call;
    // Only the fallback's `async fn`, which the copies refuse, is called
    // from a dispatcher that is `async` itself.
    TokenStream await;
    if (!function.sig.asyncness.empty()) quote(await, context, ".await");
    quote(call, context, "#path::#name #turbofish (#(#args),*) #await",
          {{"path", path},
           {"name", function.sig.ident},
           {"turbofish", shape.turbofish},
           {"args", shape.forwarding.args},
           {"await", await}});
    if (!shape.is_unsafe) return call;
    TokenStream wrapped;
    quote(wrapped, context, "unsafe { #call }", {{"call", call}});
    return wrapped;
}

// The fallback, beside the dispatcher's module.
TokenStream fallback_path(const std::string& name, Span span, const Context& context) {
    TokenStream ident = make_ident(name, span), path;
    quote_spanned(path, context.call_site, "super::#copy", {{"copy", ident}});
    return path;
}

// A copy with features, in the dispatcher's module's hidden one.
TokenStream copy_path(const DispatchCopy& copy, Span span, const Context& context) {
    TokenStream ident = make_ident(copy.name, span), home = make_ident(copy.home, span), path;
    quote_spanned(path, context.call_site, "#home::#copy", {{"home", home}, {"copy", ident}});
    return path;
}

// A method's copy is reached through the trait that the copy implements it
// by (dispatch/outside_impls.h): `<Self as PATH::TRAIT>`.
TokenStream through_trait(const TokenStream& path, const std::string* trait, const Context& context) {
    if (trait == nullptr) return path;
    TokenStream out;
    quote(out, context, "<Self as #path::#trait>", {{"path", path}, {"trait", make_ident(*trait, context.call_site)}});
    return out;
}

TokenStream dispatcher_lints(const Shape& shape, const Context& context) {
    TokenStream lints;
    if (shape.is_unsafe) quote(lints, context, "#[allow(unused_unsafe)]");
    // `return` of a call that does not return is never reached.
    if (shape.returns_never) quote(lints, context, "#[allow(unreachable_code, clippy::diverging_sub_expression)]");
    return lints;
}

// The dispatching function; with `trait`, a method reaching each copy
// through that trait. With `calls`, also what a `Choice` method takes from
// it (dispatch/choice.h), built once for both.
void dispatcher(const ItemFn& function, const Shape& shape, const std::vector<DispatchCopy>& copies,
                const std::string& fallback, const Context& context, TokenStream& out,
                const std::string* trait = nullptr, ForwardedCalls* calls = nullptr) {
    const Signature& sig = function.sig;
    Span module_span = first_printed_span(sig.ident, context);
    TokenStream body;
    for (const DispatchCopy& copy : copies) {
        if (shape.fallback_only) break;
        TokenStream path = through_trait(copy_path(copy, module_span, context), trait, context);
        TokenStream call = call_of(shape, function, path, context);
        append_branch(copy, call, body, context);
        if (calls != nullptr) calls->copy_calls.push_back(std::move(call));
    }
    TokenStream fallback_call = call_of(
        shape, function, through_trait(fallback_path(fallback, module_span, context), trait, context), context);
    body.append(fallback_call);

    TokenStream lints = dispatcher_lints(shape, context);
    TokenStream params;
    quote(params, context, "#(#params),*", {{"params", shape.forwarding.params}});
    // The user's spans on `fn`, the name and the parentheses, so that lints
    // about the item (missing_docs, dead_code) report in the user's code.
    // `const` and `async` are those of a fallback-only dispatcher, which
    // calls a function that has them; a dispatched one has neither.
    quote(out, context, "#attrs #lints #[inline]",
          {{"attrs", dispatcher_attributes(function.attrs, false)}, {"lints", lints}});
    append_function_head(function, shape.declared, context, out);
    size_t paren = out.open_group(Delimiter::Parenthesis, sig.paren.span, sig.paren.whole_span);
    out.append(params);
    out.close_group(paren, sig.paren_close);
    quote(out, context, "#output #where { #body }",
          {{"output", sig.output}, {"where", shape.where_clause}, {"body", body}});
    if (calls != nullptr) {
        calls->lints = std::move(lints);
        calls->declared = shape.declared;
        calls->params = std::move(params);
        calls->where_clause = shape.where_clause;
        calls->fallback_call = std::move(fallback_call);
    }
}

// Only the `cfg` of the function's attributes, for its checked function's
// re-export.
TokenStream cfg_attributes(const Attributes& attrs) {
    TokenStream out;
    for (const Attribute& attr : attrs)
        if (attr.style == AttrStyle::Outer && is_path_eq(attr.path, "cfg")) print(attr, out);
    return out;
}

// The copy's function where the processor has the copy's features: Some of
// its result there, None elsewhere. A copy that returns `!` gives
// `Option<Infallible>`, since `Option<!>` needs an unstable feature: `None`,
// or no return at all.
//
// It is defined beside the dispatcher, under the name `hidden`, so that its
// signature means what the dispatcher's does (the shared imports, `super::`,
// `self::`), and `checked::COPY` re-exports it under the function's name.
void checked(const ItemFn& function, const Shape& shape, const DispatchCopy& copy, const std::string& hidden,
             const std::string& option, const Context& context, TokenStream& in_module, TokenStream& reexport) {
    const Signature& sig = function.sig;
    const Span name_span = first_printed_span(sig.ident, context);
    TokenStream result;
    if (shape.returns_never) {
        quote(result, context, "::core::convert::Infallible");
    } else if (!shape.result.empty()) {
        append(result, shape.result);
    } else {
        quote(result, context, "()");
    }
    TokenStream path = copy_path(copy, name_span, context);
    TokenStream some;
    const TokenStream option_name = make_ident(option, context.call_site);
    quote(some, context, "#option::Some(#call)", {{"option", option_name}, {"call", call_of(shape, function, path, context)}});
    TokenStream body;
    if (!shape.fallback_only) append_branch(copy, some, body, context);

    TokenStream doc, vis;
    doc.push_literal(string_literal_text(" `" + copy.name +
                                         "`'s function where the processor has its features."),
                     context.call_site);
    // `pub(super)` and the like would be measured from the wrong module at
    // the re-export, which may not be wider than the function.
    bool plain_pub = function.vis.size() == 1 && function.vis[0].kind == TokenKind::Ident;
    if (plain_pub) {
        quote(vis, context, "pub");
    } else {
        quote(vis, context, "pub(crate)");
    }
    TokenStream lints;
    if (shape.is_unsafe) quote(lints, context, "#[allow(unused_unsafe)]");
    // A fallback-only function's checked one has no call to pass them to.
    if (shape.fallback_only) quote(lints, context, "#[allow(unused_variables)]");
    // `Some` of a call that does not return is a call `Some` never makes.
    if (shape.returns_never) quote(lints, context, "#[allow(unreachable_code, clippy::diverging_sub_expression)]");
    TokenStream hidden_name = make_ident(hidden, name_span);
    quote(in_module, context,
          "#attrs #[doc = #doc] #[doc(hidden)] #lints #[allow(dead_code)] #[inline] "
          "#vis #unsafety #abi fn #hidden #declared (#(#params),*) -> #option<#result> #where "
          "{ #body #option::None }",
          {{"attrs", dispatcher_attributes(function.attrs, true)},
           {"doc", doc},
           {"lints", lints},
           {"vis", vis},
           {"unsafety", sig.unsafety},
           {"abi", sig.abi},
           {"hidden", hidden_name},
           {"declared", shape.declared},
           {"params", shape.forwarding.params},
           {"option", option_name},
           {"result", result},
           {"where", shape.where_clause},
           {"body", body}});
    TokenStream doc_form;
    if (is_doc_hidden(function.attrs)) {
        quote(doc_form, context, "#[doc(hidden)]");
    } else {
        quote(doc_form, context, "#[doc(inline)]");
    }
    quote(reexport, context, "#cfg #doc_form #[allow(unused_imports)] #vis use super::super::#hidden as #name;",
          {{"cfg", cfg_attributes(function.attrs)},
           {"doc_form", doc_form},
           {"vis", vis},
           {"hidden", hidden_name},
           {"name", sig.ident}});
}

// The name of the checked function of copy number `copy`: its number and
// then the function's name, which no two pairs share, with more leading
// underscores while the dispatcher's module holds that name already.
std::string checked_name(size_t copy, std::string_view function, const NameSet& taken) {
    std::string name = "__checked_" + std::to_string(copy) + "_" + std::string(function);
    while (taken.contains(name)) name.insert(0, "_");
    return name;
}

}  // namespace

void append_function_head(const syntax::ItemFn& function, const TokenStream& declared, const Context& context,
                          TokenStream& out) {
    const syntax::Signature& sig = function.sig;
    quote(out, context, "#vis #constness #asyncness #unsafety #abi #fn_kw #name #declared",
          {{"vis", function.vis},
           {"constness", sig.constness},
           {"asyncness", sig.asyncness},
           {"unsafety", sig.unsafety},
           {"abi", sig.abi},
           {"fn_kw", sig.fn_kw},
           {"name", sig.ident},
           {"declared", declared}});
}

void append_detector(const DispatchCopy& copy, const Context& context, TokenStream& out) {
    const TokenStream name = make_ident(copy.detector, copy.arg->lit().span());
    size_t count = 0;
    const ArchSpelling* spellings = arch_spellings(&count);
    for (size_t i = 0; i < count; ++i) {
        const ArchSpelling& arch = spellings[i];
        if (!(copy.arches & arch.arch)) continue;
        quote(out, context,
              "#[cfg(#cfg)] #[allow(dead_code)] #[inline(always)] pub(super) fn #name() -> bool { #detected }",
              {{"cfg", branch_cfg(copy, arch, context)}, {"name", name}, {"detected", detection(copy, arch, context)}});
    }
    quote(out, context,
          "#[cfg(not(#where))] #[allow(dead_code)] #[inline(always)] pub(super) fn #name() -> bool { false }",
          {{"where", detected_cfg(copy, context)}, {"name", name}});
}

void append_absent_copy(const DispatchCopy& copy, const std::string& fallback, const Context& context,
                        TokenStream& out) {
    quote(out, context, "#[cfg(not(#where))] #[allow(unused_imports)] pub(super) use super::super::#fallback as #copy;",
          {{"where", detected_cfg(copy, context)},
           {"fallback", make_ident(fallback, context.call_site)},
           {"copy", make_ident(copy.name, context.call_site)}});
}

std::string option_alias(const NameSet& taken) {
    std::string name = "__Option";
    while (taken.contains(name)) name.insert(0, "_");
    return name;
}

void append_option_alias(const NameSet& taken, const Context& context, TokenStream& out) {
    quote(out, context, "#[allow(unused_imports)] use ::core::option::Option as #name;",
          {{"name", make_ident(option_alias(taken), context.call_site)}});
}

Result<Unit> dispatcher_method(const ItemFn& method, const std::vector<DispatchCopy>& copies,
                               const std::string& fallback, const std::string& trait_name, const Context& context,
                               TokenStream& out) {
    // What the copies cannot rewrite they report; the dispatcher then calls
    // the fallback's, as it does for a function.
    Result<Shape> shape = shape_of(method, !check_rewritable(method, true, context), context);
    if (!shape) return shape.error();
    dispatcher(method, *shape, copies, fallback, context, out, &trait_name);
    return Unit{};
}

std::vector<TokenStream> branch_gates(const DispatchCopy& copy, const Context& context) {
    std::vector<TokenStream> gates;
    size_t count = 0;
    const ArchSpelling* spellings = arch_spellings(&count);
    for (size_t i = 0; i < count; ++i)
        if (copy.arches & spellings[i].arch) gates.push_back(branch_cfg(copy, spellings[i], context));
    return gates;
}

TokenStream detector_call(const DispatchCopy& copy, const Context& context) {
    TokenStream out;
    quote(out, context, "#home::#detector()",
          {{"home", make_ident(copy.home, context.call_site)},
           {"detector", make_ident(copy.detector, copy.arg->lit().span())}});
    return out;
}

Result<Unit> dispatcher_functions(const ItemFn& function, const std::vector<DispatchCopy>& copies,
                                  const std::string& fallback, bool fallback_only, const NameSet& taken,
                                  const Context& context, TokenStream& dispatchers,
                                  std::vector<TokenStream>& checked_functions, ForwardedCalls* calls) {
    Result<Shape> shaped = shape_of(function, fallback_only, context);
    if (!shaped) return shaped.error();
    const Shape& shape = *shaped;
    dispatcher(function, shape, copies, fallback, context, dispatchers, nullptr, calls);
    PodVector<Cursor> name = dispatch::printed(function.sig.ident);
    std::string_view name_text = name.empty() ? std::string_view() : name[0].text();
    for (size_t i = 0; i < copies.size(); ++i) {
        checked(function, shape, copies[i], checked_name(i, name_text, taken), option_alias(taken), context, dispatchers,
                checked_functions[i]);
    }
    return Unit{};
}

}  // namespace tf
