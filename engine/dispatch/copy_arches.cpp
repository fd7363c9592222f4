/*
 * Intersects the architectures that the feature tables give for each name in the list, stopping
 * with a diagnostic at the literal on the first name that is empty, undetectable or leaves no
 * architecture in common.
 */
#include "dispatch/copy_arches.h"

#include <string>

#include "dispatch/detectable_features.h"

namespace tf {

namespace {

const char* arch_name(uint8_t arches) {
    return arches & kArchX86 ? "an x86" : "an aarch64";
}

}  // namespace

Result<uint8_t> copy_arches(const syntax::LitStr& lit, const FeatureList& features) {
    // Both bits to start with, so an empty list returns both.
    uint8_t common = kArchX86 | kArchAarch64;
    const std::string* first = nullptr;
    uint8_t first_arches = kArchNone;
    for (const std::string& feature : features) {
        if (feature.empty()) {
            return Diagnostic::at(lit.span(), "cannot dispatch on an empty feature name");
        }
        FeatureArches arches = feature_arches(feature);
        // A refusal counts only when no architecture detects the name: `sm4`, refused on x86 but
        // detected on aarch64, passes and narrows the result to aarch64.
        if (arches.detected == kArchNone && arches.refused != kArchNone) {
            return Diagnostic::at(lit.span(),
                                  "cannot dispatch on `" + feature +
                                      "`: not every supported compiler (Rust 1.63 and later) both "
                                      "detects it at run time and enables it in `target_feature`");
        }
        if (arches.detected == kArchNone) {
            return Diagnostic::at(lit.span(),
                                  "cannot dispatch on `" + feature +
                                      "`: not a feature that the standard library detects at run "
                                      "time on x86, x86_64 or aarch64");
        }
        // `first` is set by now: the first feature cannot fail this test, as `common` still holds
        // both bits and `detected` is not empty.
        if ((common & arches.detected) == kArchNone) {
            return Diagnostic::at(lit.span(), "cannot dispatch on `" + *first + "` and `" + feature +
                                                  "` together: `" + *first + "` is " +
                                                  arch_name(first_arches) + " feature, `" +
                                                  feature + "` " + arch_name(arches.detected) +
                                                  " one");
        }
        // For `aes,avx2`, both bits stay after `aes` and only x86 after `avx2`.
        common &= arches.detected;
        if (!first) {
            first = &feature;
            first_arches = arches.detected;
        }
    }
    return common;
}

}  // namespace tf
