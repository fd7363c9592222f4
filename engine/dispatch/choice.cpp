/*
 * Writes the Rust type whose values each stand for one copy of a module or for its fallback: a
 * struct around a private enum, with one method for each function handed to add_method. The
 * methods gather in methods_, and append() puts them into the impl block with the type's own
 * functions, so it belongs after the last add_method. An index below copies_.size() means that
 * copy, and copies_.size() itself means the fallback; variant names, match arms and values all
 * rest on this numbering. method_fault is a separate question, which add_method does not ask
 * itself.
 */
#include "dispatch/choice.h"

#include <string_view>
#include <utility>

#include "diagnostics/compile_error.h"
#include "diagnostics/messages.h"
#include "dispatch/copy_arches.h"
#include "dispatch/defined_names.h"
#include "dispatch/dispatchable.h"
#include "dispatch/printed_tokens.h"
#include "syntax/path_eq.h"
#include "syntax/quote.h"
#include "syntax/syntax.h"

namespace tf {

namespace {

using namespace syntax;

// The type's own associated functions, which no method may take.
constexpr std::string_view kChoiceFunctions[] = {"best", "supported", "fallback", "name"};

// What a method keeps of the function's attributes: what the dispatcher
// keeps but the documentation as written, whose examples call the module's
// function and would run once more as the method's; `doc(hidden)` and the
// other list forms stay.
TokenStream choice_method_attributes(const Attributes& attrs) {
    // Copies the chosen attributes in their written order. Inner attributes are passed over, and
    // so is `inline`, since add_method writes its own.
    TokenStream out;
    for (const Attribute& attr : attrs) {
        if (attr.style != AttrStyle::Outer) continue;
        bool keep = false;
        for (const char* name : {"cfg", "cfg_attr", "allow", "deny", "must_use", "deprecated", "track_caller"})
            keep = keep || is_path_eq(attr.path, name);
        // Of the `doc` attributes only the list form passes, so `#[doc(hidden)]` stays while
        // `#[doc = "..."]` goes; add_method supplies a new text in its place.
        keep = keep || (is_path_eq(attr.path, "doc") && attr.form == AttrForm::List);
        if (keep) print(attr, out);
    }
    return out;
}

// A parameter that is not a PatType counts as a receiver.
bool takes_receiver(const ItemFn& function) {
    for (const FnArg& input : function.sig.inputs)
        if (!input.arg.get_if<PatType>()) return true;
    return false;
}

// The text of the first token that the identifier prints, or an empty string when it prints
// nothing.
std::string choice_method_name(const ItemFn& function) {
    PodVector<Cursor> tokens = dispatch::printed(function.sig.ident);
    return tokens.empty() ? std::string() : std::string(tokens[0].text());
}

}  // namespace

// Picks an enum name that the module does not use, as the enum is written beside names the user
// chose. If `__Copy` is taken, `___Copy` is tried, and so on; each try is longer, so the loop ends
// once it is past the taken names.
ChoiceType::ChoiceType(const std::vector<DispatchCopy>& copies, const std::string& fallback, const NameSet& taken,
                       bool without_std)
    : copies_(copies), fallback_(fallback), enum_name_("__Copy"), without_std_(without_std) {
    while (taken.contains(enum_name_)) enum_name_.insert(0, "_");
}

// Two associated functions of one name in an impl block do not compile in Rust, so a clash is
// reported at the user's function name. `supported` counts as taken even where append() leaves it
// out for lack of std.
std::optional<Diagnostic> ChoiceType::method_fault(const ItemFn& function, const Context& context) {
    const std::string name = choice_method_name(function);
    for (std::string_view own : kChoiceFunctions) {
        if (name != own) continue;
        return Diagnostic::at(name_span(function, context), messages::method_name_taken(name, kChoiceType));
    }
    return std::nullopt;
}

// With two copies, 0 and 1 give `Copy0` and `Copy1`, and 2 gives `Fallback`. Numbers keep the
// variants distinct and valid identifiers whatever the copies are called.
TokenStream ChoiceType::variant_name(size_t index, const Context& context) const {
    return make_ident(index < copies_.size() ? "Copy" + std::to_string(index) : "Fallback", context.call_site);
}

TokenStream ChoiceType::variant(size_t index, const Context& context) const {
    TokenStream out;
    quote(out, context, "#enum_name::#variant",
          {{"enum_name", make_ident(enum_name_, context.call_site)}, {"variant", variant_name(index, context)}});
    return out;
}

// Written with `Self`, so these tokens fit only inside the type's impl block.
TokenStream ChoiceType::value_of(size_t index, const Context& context) const {
    TokenStream out;
    quote(out, context, "Self { copy: #variant }", {{"variant", variant(index, context)}});
    return out;
}

// Appends one method that forwards to the copy `self` stands for. Functions with a receiver are
// left out without a diagnostic, since the method's only `self` is the choice value.
void ChoiceType::add_method(const ItemFn& function, const ForwardedCalls& calls, const Context& context) {
    if (takes_receiver(function)) return;
    const Signature& sig = function.sig;
    TokenStream body;
    // Without calls for the copies there is nothing to choose between, so the method runs the
    // fallback whatever value it is called on.
    if (calls.copy_calls.empty()) {
        body = calls.fallback_call;
    } else {
        // Every variant exists on every target, as the copy's path does
        // (dispatch/dispatcher_function.h: append_absent_copy), so the arms
        // need no `cfg`.
        std::vector<TokenStream> arms;
        // copy_calls runs parallel to copies_: when it is not empty it needs an entry for each
        // copy, in the same order, or an arm would call the wrong copy.
        for (size_t i = 0; i < copies_.size(); ++i) {
            TokenStream arm;
            quote(arm, context, "#variant => #call", {{"variant", variant(i, context)}, {"call", calls.copy_calls[i]}});
            arms.push_back(std::move(arm));
        }
        // Completes the match. There is no wildcard arm, so two copies need exactly three arms:
        // `Copy0`, `Copy1` and `Fallback`.
        TokenStream fallback_arm;
        quote(fallback_arm, context, "#variant => #call",
              {{"variant", variant(copies_.size(), context)}, {"call", calls.fallback_call}});
        arms.push_back(std::move(fallback_arm));
        quote(body, context, "match self.copy { #(#arms),* }", {{"arms", arms}});
    }
    const std::string name = choice_method_name(function);
    // `self` is taken by value, which does not use the choice up because the type derives Copy. A
    // parameter `a: u32` makes the list `self, a: u32`.
    TokenStream inputs;
    quote(inputs, context, "self");
    if (!calls.params.empty()) quote(inputs, context, ", #params", {{"params", calls.params}});
    // The first of three appends that together form one method: attributes, then the function's
    // head, then parameters and body. Their order is the order of the Rust text, so nothing else
    // may be written to methods_ in between.
    quote(methods_, context, "#attrs #doc #lints #[inline]",
          {{"attrs", choice_method_attributes(function.attrs)},
           {"doc", doc_attribute(" The module's `" + name +
                                     "` in the copy this value stands for, with no check of the processor.",
                                 context)},
           {"lints", calls.lints}});
    append_function_head(function, calls.declared, context, methods_);
    quote(methods_, context, "(#inputs) #output #where { #body }",
          {{"inputs", inputs}, {"output", sig.output}, {"where", calls.where_clause}, {"body", body}});
}

// Only reads the gathered state, so a second call would write the same type again.
void ChoiceType::append(TokenStream& out, const Context& context) const {
    const Span call_site = context.call_site;
    const TokenStream enum_name = make_ident(enum_name_, call_site);
    std::vector<TokenStream> variants, best, supported, names;
    for (size_t i = 0; i < copies_.size(); ++i) {
        const DispatchCopy& copy = copies_[i];
        variants.push_back(variant_name(i, context));
        // Where the copy does not exist its detector is `false`.
        TokenStream value = value_of(i, context), detected = detector_call(copy, context);
        TokenStream name_lit;
        name_lit.push_literal(string_literal_text(copy.name), call_site);
        TokenStream check, push, arm;
        // best() is these checks in a row, each with an early return, so the first detected copy
        // in the order of copies_ wins. If only the second of two copies is detected, best() gives
        // `Copy1`, and supported() gives `Copy1` and then the fallback. Both use the same detector
        // in the same order, which keeps the first entry of supported() equal to best().
        quote(check, context, "if #detected { return #value; }", {{"detected", detected}, {"value", value}});
        quote(push, context, "if #detected { all.push(#value); }", {{"detected", detected}, {"value", value}});
        // The arm brings its own comma, because name() repeats these arms without a separator,
        // unlike the arms in add_method.
        quote(arm, context, "#variant => #name,", {{"variant", variant(i, context)}, {"name", name_lit}});
        best.push_back(std::move(check));
        supported.push_back(std::move(push));
        names.push_back(std::move(arm));
    }
    TokenStream fallback_name;
    fallback_name.push_literal(string_literal_text(fallback_), call_site);
    const TokenStream fallback_value = value_of(copies_.size(), context);
    const TokenStream fallback_variant = variant(copies_.size(), context);
    const TokenStream type_name = make_ident(kChoiceType, call_site);
    TokenStream type_lit;
    type_lit.push_literal(string_literal_text(kChoiceType), call_site);

    TokenStream supported_fn;
    // Vec is reached through `::std`, so without std this stays empty and its place in the impl
    // block below adds nothing.
    if (!without_std_) {
        quote(supported_fn, context,
              "#[doc = \" Every copy that this processor runs, in the order of the attribute's arguments, the "
              "fallback last: the first is `best()`.\"] "
              "#[must_use] pub fn supported() -> ::std::vec::Vec<Self> { let mut all = ::std::vec::Vec::new(); "
              "#(#supported)* all.push(#fallback_value); all }",
              {{"supported", supported}, {"fallback_value", fallback_value}});
    }
    // The field has no `pub`, so code outside the surrounding module cannot build a value by hand
    // and has to go through best(), supported() or fallback(). The methods rely on this, as they
    // call a copy's functions without checking the processor.
    quote(out, context,
          "#doc #[derive(::core::clone::Clone, ::core::marker::Copy, ::core::cmp::PartialEq, ::core::cmp::Eq, "
          "::core::hash::Hash)] #[allow(dead_code)] pub struct #type { copy: #enum_name }",
          {{"doc", doc_attribute(" One copy of the module, the fallback included, as the processor's check chose it: "
                                 "its methods run that copy's functions with no check of their own. Safe code gets one "
                                 "only from the check (`best`, `supported`) or as `fallback`.",
                                 context)},
           {"type", type_name},
           {"enum_name", enum_name}});
    // Needs the same derives as the struct, whose own derives require them of its field.
    // `Fallback` is spelled out here and has to match what variant_name() returns for the last
    // index.
    quote(out, context,
          "#[derive(::core::clone::Clone, ::core::marker::Copy, ::core::cmp::PartialEq, ::core::cmp::Eq, "
          "::core::hash::Hash)] #[allow(dead_code)] enum #enum_name { #(#variants,)* Fallback }",
          {{"enum_name", enum_name}, {"variants", variants}});
    // The methods share their names with the user's functions, whose
    // arguments may be many and whose names may read as conversions.
    quote(out, context,
          "#[allow(dead_code, clippy::too_many_arguments, clippy::wrong_self_convention, "
          "clippy::should_implement_trait, clippy::vec_init_then_push)] impl #type { "
          "#[doc = \" The copy that the module's functions run on this processor: the first, in the order of the "
          "attribute's arguments, whose features it has, else the fallback.\"] "
          "#[must_use] pub fn best() -> Self { #(#best)* #fallback_value } "
          "#supported_fn "
          "#[doc = \" The fallback, compiled with no target features, which runs on every processor.\"] "
          "#[must_use] pub const fn fallback() -> Self { #fallback_value } "
          "#[doc = \" The name of the copy's module, as in `checked`, or the fallback's.\"] "
          "#[must_use] pub fn name(self) -> &'static str { match self.copy { #(#names)* #fallback_variant => "
          "#fallback_name, } } "
          "#methods }",
          {{"type", type_name},
           {"best", best},
           {"fallback_value", fallback_value},
           {"supported_fn", supported_fn},
           {"names", names},
           {"fallback_variant", fallback_variant},
           {"fallback_name", fallback_name},
           {"methods", methods_}});
    // Written by hand because a derived Debug would show the private enum and a numbered variant
    // such as `Copy1`. This prints the type's name with the copy's name, quoted, in parentheses.
    // `*self` can be passed by value because the type is Copy.
    quote(out, context,
          "impl ::core::fmt::Debug for #type { "
          "fn fmt(&self, f: &mut ::core::fmt::Formatter<'_>) -> ::core::fmt::Result { "
          "f.debug_tuple(#type_lit).field(&#type::name(*self)).finish() } }",
          {{"type", type_name}, {"type_lit", type_lit}});
}

}  // namespace tf
