/*
 * Two read-only checks over a parsed module, with their findings returned as values for the caller
 * to place. One gathers the feature names of the arguments into a single list and holds each
 * item's selection marks against it. The other looks for something to dispatch, first among the
 * functions and then among the impl methods, and gives a diagnostic when both searches come up
 * empty.
 */
#include "dispatch/module_faults.h"

#include "dispatch/outside_impls.h"

#include <string>

#include "specialize/selection.h"
#include "diagnostics/messages.h"
#include "dispatch/dispatchable.h"
#include "dispatch/printed_tokens.h"
#include "parse_stream/parse_stream.h"
#include "specialize/feature_list.h"
#include "syntax/syntax.h"

namespace tf {

namespace {

std::string module_name(const syntax::ItemMod& module) {
    // Read as printed, so a name that comes wrapped in an invisible group is still found; a name
    // without tokens gives an empty string.
    PodVector<Cursor> tokens = dispatch::printed(module.ident);
    return tokens.empty() ? std::string() : std::string(tokens[0].text());
}

}  // namespace

std::vector<Diagnostic> unmatched_marks(const syntax::ItemMod& module, const std::vector<SpecializeArg>& args,
                                        const Context& context) {
    // Every copy's features count, also those of a copy that is an error of
    // its own: the mark is right for it.
    std::vector<std::string> features;
    for (const SpecializeArg& arg : args) {
        for (std::string& feature : feature_list(arg.lit().value)) {
            bool seen = false;
            for (const std::string& f : features) seen = seen || f == feature;
            // The comparison is done before the move, which empties `feature`. Arguments "avx2"
            // and "sse2,avx2" leave the list avx2, sse2, so a mark "neon" is reported with those
            // two names.
            if (!seen && !feature.empty()) features.push_back(std::move(feature));
        }
    }
    std::vector<Diagnostic> out;
    for (const syntax::Item& item : module.items) {
        if (const auto* function = syntax::node_if<syntax::ItemFn>(&item); function && offered(*function)) continue;
        const syntax::Attributes* attrs = syntax::attrs_of(item);
        if (attrs == nullptr) continue;
        for (const syntax::Attribute& attr : *attrs) {
            if (!is_selection_attribute(attr)) continue;
            Result<syntax::LitStr> lit = syntax::parse_single_lit_str(ParseStream(attr.args.inside(), context));
            // An argument that does not parse ends the checks of this item, while an empty or
            // listed one just moves on to its next mark.
            if (!lit) break;
            if (lit->value.empty()) continue;
            bool listed = false;
            for (const std::string& f : features) listed = listed || f == lit->value;
            if (listed) continue;
            out.push_back(Diagnostic::at(lit->span(),
                                         messages::mark_matches_no_copy(module_name(module), lit->value, features)));
            break;
        }
    }
    return out;
}

std::optional<Diagnostic> nothing_to_dispatch(const syntax::ItemMod& module, const NameSet& defined,
                                              const Context& context) {
    for (const syntax::Item& item : module.items) {
        const auto* function = syntax::node_if<syntax::ItemFn>(&item);
        if (function && offered(*function)) return std::nullopt;
    }
    if (dispatches_methods(module, defined)) return std::nullopt;
    return Diagnostic::at(dispatch::first_printed_span(module.ident, context),
                          messages::nothing_to_dispatch(module_name(module)));
}

}  // namespace tf
