/*
 * Turns a copy's feature list into a mask of architectures, and such a mask into the `cfg` tokens
 * that gate the copy. `copy_arches` looks each name up in the feature table and intersects the
 * masks, stopping with a diagnostic at the first name that fails. `arch_predicate` spells a mask
 * as `target_arch` tests, and `copy_gates` wraps that in attributes. Both the messages and the
 * predicates take their spellings from `arch_spellings`, so they follow its order.
 */
#include "dispatch/copy_arches.h"

#include <string>
#include <vector>

#include "diagnostics/messages.h"
#include "dispatch/detectable_features.h"
#include "syntax/quote.h"

namespace tf {

namespace {

std::string version(unsigned minor) {
    return "1." + std::to_string(minor);
}

// "an x86", "an aarch64", or "an x86 and aarch64" for a name of both.
std::string arch_names(uint8_t arches) {
    size_t count = 0;
    const ArchSpelling* spellings = arch_spellings(&count);
    std::string names;
    for (size_t i = 0; i < count; ++i) {
        if (!(arches & spellings[i].arch)) continue;
        // "an x86" -> "x86" after the first.
        std::string_view name = spellings[i].name;
        if (!names.empty()) names += " and " + std::string(name.substr(name.find(' ') + 1));
        else names = name;
    }
    return names;
}

// "x86, x86_64 or aarch64".
std::string every_target_arch() {
    size_t count = 0;
    const ArchSpelling* spellings = arch_spellings(&count);
    std::vector<std::string_view> names;
    // One architecture can have several `target_arch` values, so the names are flattened first;
    // the separators below depend on the total.
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < spellings[i].target_arch_count; ++j) names.push_back(spellings[i].target_archs[j]);
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace

Result<uint8_t> copy_arches(const syntax::LitStr& lit, const FeatureList& features, unsigned minor) {
    // Every bit starts set, so the first feature's mask passes the overlap test and becomes the
    // running result.
    uint8_t common = 0xff;
    std::vector<uint8_t> accepted;
    for (size_t i = 0; i < features.size(); ++i) {
        const std::string& feature = features[i];
        if (feature.empty()) {
            return Diagnostic::at(lit.span(), messages::empty_dispatched_feature());
        }
        FeatureArches arches = feature_arches(feature, minor);
        if (arches.known == kArchNone) {
            return Diagnostic::at(lit.span(), messages::undetectable_feature(feature, every_target_arch()));
        }
        // For example, `avx512f` on Rust 1.80 has nothing accepted and `later` 89, so the message
        // names 1.89. A name accepted on one architecture passes even if another needs a later
        // version.
        if (arches.accepted == kArchNone && arches.later != 0) {
            return Diagnostic::at(lit.span(),
                                  messages::feature_needs_later_rust(feature, version(minor), version(arches.later)));
        }
        if (arches.accepted == kArchNone) {
            return Diagnostic::at(lit.span(), messages::feature_never_stable(feature, version(kNewestKnownRustMinor)));
        }
        if ((common & arches.accepted) == kArchNone) {
            // The first earlier name that shares no architecture with this
            // one, which is not the first where that is of several (`aes`).
            size_t other = 0;
            // For `aes`, `sse2`, `neon`, the common mask is x86 alone by `neon`; `aes` still
            // shares aarch64 with it, so the message names `sse2`.
            for (size_t j = 0; j < i; ++j) {
                if ((accepted[j] & arches.accepted) == kArchNone) {
                    other = j;
                    break;
                }
            }
            const std::string& first = features[other];
            return Diagnostic::at(lit.span(), messages::features_of_two_arches(first, arch_names(accepted[other]),
                                                                               feature, arch_names(arches.accepted)));
        }
        common &= arches.accepted;
        accepted.push_back(arches.accepted);
    }
    return common;
}

TokenStream arch_predicate(uint8_t arches, const Context& context) {
    size_t count = 0;
    const ArchSpelling* spellings = arch_spellings(&count);
    std::vector<TokenStream> each;
    for (size_t i = 0; i < count; ++i) {
        if (!(arches & spellings[i].arch)) continue;
        for (size_t j = 0; j < spellings[i].target_arch_count; ++j) {
            TokenStream name, one;
            name.push_literal(string_literal_text(spellings[i].target_archs[j]), context.call_site);
            quote(one, context, "target_arch = #name", {{"name", name}});
            each.push_back(std::move(one));
        }
    }
    // An aarch64 mask gives the bare test; an x86 mask gives two, which need `any(...)`. An empty
    // mask would give `any()`, which is false everywhere.
    if (each.size() == 1) return std::move(each[0]);
    TokenStream out;
    quote(out, context, "any(#(#each),*)", {{"each", each}});
    return out;
}

TokenStream copy_gates(const DispatchCopy& copy, const Context& context) {
    TokenStream out;
    // Rust keeps an item only if all its `cfg` attributes hold, so a conditional copy's own
    // predicate can go in a second attribute unchanged.
    quote(out, context, "#[cfg(#arches)]", {{"arches", arch_predicate(copy.arches, context)}});
    if (const TokenRange* predicate = copy.arg->condition())
        quote(out, context, "#[cfg(#predicate)]", {{"predicate", *predicate}});
    return out;
}

}  // namespace tf
