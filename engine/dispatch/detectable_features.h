// Which target features the standard library detects at run time, and on
// which architecture: what the dispatcher may check with
// `is_x86_feature_detected!` and `is_aarch64_feature_detected!`.
#pragma once
#include <cstdint>
#include <string_view>

namespace tf {

// A set of architectures, as bits.
enum Arch : uint8_t {
    kArchNone = 0,
    kArchX86 = 1,      // x86 and x86_64: one detection macro for both
    kArchAarch64 = 2,
};

struct FeatureArches {
    // Where the detection macro accepts the name on Rust 1.63 and on every
    // later stable compiler.
    uint8_t detected = kArchNone;
    // Where the name is a feature that the macro refuses on some supported
    // compiler (too new for 1.63, unstable, or without run-time detection).
    uint8_t refused = kArchNone;
};

FeatureArches feature_arches(std::string_view feature);

// Every name that `detected`, and every name that `refused`, holds for on
// `arch`, for tests that check the table against the compilers.
const std::string_view* detected_features(Arch arch, size_t* count);
const std::string_view* refused_features(Arch arch, size_t* count);

}  // namespace tf
