#include "dispatch/dispatch.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/compile_error.h"
#include "diagnostics/messages.h"
#include "dispatch/choice.h"
#include "dispatch/copy_arches.h"
#include "dispatch/defined_names.h"
#include "dispatch/detectable_features.h"
#include "dispatch/dispatch_copy.h"
#include "dispatch/dispatchable.h"
#include "dispatch/dispatcher_option.h"
#include "dispatch/dispatcher_function.h"
#include "dispatch/fallback_copy.h"
#include "dispatch/hidden_copies.h"
#include "dispatch/outside_impls.h"
#include "dispatch/levels.h"
#include "dispatch/module_faults.h"
#include "dispatch/written_copies.h"
#include "specialize/feature_list.h"
#include "specialize/specialize.h"
#include "syntax/syntax.h"
#include "syntax/quote.h"

namespace tf {

namespace {

// `pub mod checked { pub mod simd_avx2 { ... } ... }`: each copy's checked
// functions, a conditional copy's under its `cfg`. The groups are opened in
// `out` itself, as a template would open them, so that the functions are
// copied once.
void append_checked_module(const std::vector<DispatchCopy>& copies,
                           const std::vector<TokenStream>& functions, const Context& context,
                           TokenStream& out) {
    const Span call_site = context.call_site;
    quote(out, context, "#doc #[allow(dead_code)] pub mod checked",
          {{"doc", doc_attribute(" Each copy's functions, for tests: `Some` of the copy's result "
                                 "where the processor has the copy's features, `None` elsewhere.",
                                 context)}});
    size_t modules = out.open_group(Delimiter::Brace, call_site, call_site);
    for (size_t i = 0; i < copies.size(); ++i) {
        TokenStream name = make_ident(copies[i].name, call_site);
        quote(out, context, "#gate #doc pub mod #name",
              {{"gate", copy_gates(copies[i], context)},
               {"doc", doc_attribute(" The functions of `" + copies[i].name +
                                         "`, run only where the processor has its features.",
                                     context)},
               {"name", name}});
        size_t body = out.open_group(Delimiter::Brace, call_site, call_site);
        out.append(functions[i]);
        out.close_group(body, call_site);
    }
    out.close_group(modules, call_site);
}

// The head of the module under its own name, up to its inner attributes;
// returns where its body opens.
size_t open_dispatcher_module(const syntax::ItemMod& module, TokenStream& out) {
    syntax::print_outer_attrs(module.attrs, out);
    append(out, module.vis);
    append(out, module.unsafety);
    append(out, module.mod_kw);
    append(out, module.ident);
    size_t brace = out.open_group(Delimiter::Brace, module.brace.span, module.brace.whole_span);
    syntax::print_inner_attrs(module.attrs, out);
    return brace;
}

// The rest of the module under its own name: the shared imports, one
// dispatching function per public function and the checked functions (with
// `dispatch_functions` only); written straight into `out`.
void append_dispatcher_items(const syntax::ItemMod& module, const std::vector<DispatchCopy>& copies,
                             const std::string& fallback, bool dispatch_functions, bool at_compile_time,
                             const NameSet& defined, const NameSet& taken, const Context& context,
                             TokenStream& out) {
    // A re-export under the name `checked` or `Choice` is its own diagnostic.
    NameSet reported;
    for (const syntax::Item& item : module.items) {
        const auto* other = syntax::node_if<syntax::ItemOther>(&item);
        if (!other) continue;
        if (std::optional<Cursor> own = reexported_under_own_name(*other, defined)) reported.insert(own->text());
    }
    std::vector<TokenStream> checked(copies.size());
    if (dispatch_functions && !copies.empty()) append_option_alias(taken, context, out);
    ChoiceType choice(copies, fallback, taken, at_compile_time);
    for (const syntax::Item& item : module.items) {
        if (const auto* other = syntax::node_if<syntax::ItemOther>(&item)) {
            if (std::optional<Cursor> own = reexported_under_own_name(*other, defined)) {
                append_compile_error(
                    Diagnostic::at(own->token().span,
                                   messages::reexport_under_own_name(own->text() == kCheckedModule, own->text())),
                    out);
                continue;
            }
            if (!is_shared_use(*other, defined)) continue;
            quote(out, context, "#[allow(unused_imports)]");
            syntax::print(item, out);
            continue;
        }
        const auto* function = syntax::node_if<syntax::ItemFn>(&item);
        if (!function || !dispatch_functions) continue;
        Result<Dispatch> dispatch = dispatchable(*function, defined, reported, context);
        if (!dispatch) {
            append_compile_error(dispatch.error(), out);
            continue;
        }
        if (*dispatch == Dispatch::Skip) continue;
        const bool fallback_only = *dispatch == Dispatch::FallbackOnly;
        // A function that `Choice` cannot take as a method is dispatched
        // still, so that its calls add no error.
        std::optional<Diagnostic> method_fault = ChoiceType::method_fault(*function, context);
        if (method_fault && !fallback_only) append_compile_error(*method_fault, out);
        ForwardedCalls calls;
        Result<Unit> written = dispatcher_functions(*function, copies, fallback, fallback_only, taken, context, out,
                                                    checked, method_fault ? nullptr : &calls);
        // What the copies refuse they have said already.
        if (!written && !fallback_only) append_compile_error(written.error(), out);
        if (written && !method_fault) choice.add_method(*function, calls, context);
    }
    if (dispatch_functions) choice.append(out, context);
    if (!copies.empty()) append_checked_module(copies, checked, context, out);
}

// Where the standard library cannot exist, detection cannot either.
void append_no_std_gate(TokenStream& out, const Context& context) {
    quote(out, context,
          "#[cfg(target_os = \"none\")] ::core::compile_error! { \"#[target_feature_dispatch(...)] "
          "detects the processor's features with the standard library, which this target lacks; "
          "write `dispatcher = \\\"static\\\"` to choose the copy when the crate is compiled\" }");
}

}  // namespace

TokenStream dispatch_module(const syntax::ItemMod& module, const SpecializeArgs& parsed_args, Dispatcher dispatcher,
                            const TokenStream& item, const Context& context) {
    const bool at_compile_time = dispatcher == Dispatcher::Static;
    const Token& ident = module.ident[0];
    if (!module.has_body) {
        return compile_error(
            Diagnostic::at(module.semi.empty() ? ident.span : module.semi[0].span, messages::dispatch_without_body()));
    }
    if (ident.raw) {
        return compile_error(Diagnostic::at(ident.span, messages::raw_dispatched_module(module.ident.text(0))));
    }
    const std::string module_name(module.ident.text(0));

    // Each copy about doubles the module's tokens, as a rewritten module
    // does, the fallback is the module once more, and the dispatcher module
    // holds per function one dispatcher and one checked function per copy,
    // each about as long as a rewritten function's head. Room for all of it
    // up front saves copying the output while it grows; untouched room
    // costs address space only.
    const size_t shares = 4 * (parsed_args.args.size() + 1);
    TokenStream out;
    out.reserve(shares * item.entries_read(), shares * item.text_bytes());
    // Chosen at compile time, the copies need no detection, and no `std`.
    if (!at_compile_time) append_no_std_gate(out, context);
    // What would compile to less than the user asked for is an error beside
    // the expansion, which keeps the user's calls resolving.
    if (parsed_args.args.empty()) {
        append_compile_error(Diagnostic::at(context.call_site, messages::dispatch_without_arguments()), out);
    }
    // Each level as its features, for the copies and the marks alike.
    const ExpandedArgs expanded(parsed_args.args, building_rust_minor());
    for (const Diagnostic& mark : unmatched_marks(module, expanded.args(), context)) append_compile_error(mark, out);
    const NameSet defined = defined_names(module);
    if (std::optional<Diagnostic> nothing = nothing_to_dispatch(module, defined, context))
        append_compile_error(*nothing, out);
    // The user's names in the dispatcher's module are among these.
    NameSet taken = defined;
    for (const syntax::Item& item : module.items)
        if (const auto* other = syntax::node_if<syntax::ItemOther>(&item)) add_use_names(*other, taken);
    const std::string fallback = module_name + "_fallback";
    fallback_copy(module, fallback, defined, context, out);
    const size_t brace = open_dispatcher_module(module, out);
    // The copies with features go into the hidden module, first in the
    // dispatcher's; their diagnostics with them.
    const HiddenCopies hidden(module, defined, taken, context);
    const bool any_copy = !parsed_args.args.empty();
    const size_t hidden_body = any_copy ? hidden.open_module(context, out) : 0;
    std::vector<DispatchCopy> copies;
    // The copies' `unsafe` blocks are the dispatcher's, out of the
    // unsafe_code lint's sight, so that a crate that forbids it can dispatch;
    // their bodies ask for `unsafe` where the fallback does.
    Context copies_context = context;
    copies_context.unsafe_at_call_site = true;
    copies_context.ordinary_bodies = true;
    ModuleCopies module_copies(hidden.module(), parsed_args.args.size(), copies_context);
    for (size_t i = 0; i < expanded.args().size(); ++i) {
        if (const Diagnostic* fault = expanded.fault(i)) {
            append_compile_error(*fault, out);
            continue;
        }
        const SpecializeArg& arg = expanded.args()[i];
        const FeatureList& name_features = expanded.name_features(i);
        FeatureList features = feature_list(arg.lit().value);
        // A copy that cannot be named has its diagnostic from append_copy,
        // about its literal as written.
        if (copy_name_fault(false, name_features)) {
            module_copies.append_copy(parsed_args.args[i], out, nullptr, &name_features);
            continue;
        }
        // A copy whose features cannot be checked is left out, its
        // diagnostic in its place: compiled, it would only add the
        // compiler's complaints about the same features.
        Result<uint8_t> arches = copy_arches(arg.lit(), features, building_rust_minor());
        if (!arches) {
            append_compile_error(arches.error(), out);
            continue;
        }
        // Only where its features exist does the copy compile.
        TokenStream gate = arch_predicate(*arches, context);
        const TokenRange gate_range = TokenRange::all(gate);
        module_copies.append_copy(arg, out, &gate_range, &name_features);
        // A copy that is its diagnostic has no functions to call.
        if (!copy_is_written(module, features, context)) continue;
        std::string name = copy_name(module_name, name_features);
        std::string detector = "__detected_" + std::to_string(copies.size());
        copies.push_back(DispatchCopy{&arg, std::move(name), std::move(features), *arches, hidden.name(),
                                      std::move(detector), at_compile_time});
    }
    // Without the fallback, a dispatcher function has nothing to call last.
    const bool dispatch_functions = copy_is_written(module, FeatureList{""}, context);
    for (const DispatchCopy& copy : copies) {
        append_detector(copy, context, out);
        if (dispatch_functions) append_absent_copy(copy, fallback, context, out);
    }
    if (any_copy) out.close_group(hidden_body, context.call_site);
    append_dispatcher_items(module, copies, fallback, dispatch_functions, at_compile_time, defined, taken, context,
                            out);
    if (dispatch_functions) append_dispatched_impls(module, defined, copies, fallback, context, out);
    out.close_group(brace, module.brace_close);
    return out;
}

}  // namespace tf
