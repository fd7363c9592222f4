#include "dispatch/detectable_features.h"

#include <cstddef>

namespace tf {

namespace {

// Accepted by `is_x86_feature_detected!` on Rust 1.63 and on current stable
// without warnings (`abm` is the detector's own name for `lzcnt`). Sorted.
constexpr std::string_view kX86Detected[] = {
    "abm", "adx", "aes", "avx", "avx2", "avx512bf16", "avx512bitalg", "avx512bw", "avx512cd",
    "avx512dq", "avx512er", "avx512f", "avx512ifma", "avx512pf", "avx512vbmi", "avx512vbmi2",
    "avx512vl", "avx512vnni", "avx512vp2intersect", "avx512vpopcntdq", "bmi1", "bmi2",
    "cmpxchg16b", "f16c", "fma", "fxsr", "lzcnt", "mmx", "pclmulqdq", "popcnt", "rdrand", "rdseed",
    "rtm", "sha", "sse", "sse2", "sse3", "sse4.1", "sse4.2", "sse4a", "ssse3", "tbm", "tsc",
    "xsave", "xsavec", "xsaveopt", "xsaves",
};

// Known to it on some supported compiler but not on all of them: new since
// 1.63, unstable, or renamed (the old names warn). Sorted.
constexpr std::string_view kX86Refused[] = {
    "amx-avx512", "amx-bf16", "amx-complex", "amx-fp16", "amx-fp8", "amx-int8", "amx-movrs",
    "amx-tf32", "amx-tile", "apxf", "avx10.1", "avx10.2", "avx512fp16", "avx512gfni", "avx512vaes",
    "avx512vpclmulqdq", "avxifma", "avxneconvert", "avxvnni", "avxvnniint16", "avxvnniint8",
    "ermsb", "gfni", "kl", "movbe", "movrs", "sha512", "sm3", "sm4", "vaes", "vpclmulqdq",
    "widekl", "xop",
};

// Detected by `is_aarch64_feature_detected!` and enabled by
// `#[target_feature]` on Rust 1.63 and on current stable. Sorted.
constexpr std::string_view kAarch64Detected[] = {
    "aes", "bf16", "bti", "crc", "dit", "dotprod", "dpb", "dpb2", "f32mm", "f64mm", "fcma", "fhm",
    "flagm", "fp16", "frintts", "i8mm", "jsconv", "lse", "mte", "neon", "paca", "pacg", "rand",
    "rcpc", "rcpc2", "rdm", "sb", "sha2", "sha3", "sm4", "ssbs", "sve", "sve2", "sve2-aes",
    "sve2-bitperm", "sve2-sha3", "sve2-sm4", "tme",
};

// Unstable there on current stable, never detected at run time (the
// architecture levels and `ras`), or names of the detector alone that no
// `#[target_feature]` of Rust 1.63 takes (`fp`, `pmull`, `lse2`; `asimd`,
// the detector's later name for `neon`, is unknown to both there). Sorted.
constexpr std::string_view kAarch64Refused[] = {
    "asimd", "cssc", "ecv", "faminmax", "flagm2", "fp", "fp8", "fp8dot2", "fp8dot4", "fp8fma",
    "fpmr", "hbc", "lse128", "lse2", "lut", "mops", "pauth-lr", "pmull", "ras", "rcpc3", "sme",
    "sme-b16b16", "sme-f16f16", "sme-f64f64", "sme-f8f16", "sme-f8f32", "sme-fa64", "sme-i16i64",
    "sme-lutv2", "sme2", "sme2p1", "ssve-fp8dot2", "ssve-fp8dot4", "ssve-fp8fma", "sve-b16b16",
    "sve2p1", "v8.1a", "v8.2a", "v8.3a", "v8.4a", "v8.5a", "v8.6a", "v8.7a", "v8.8a", "v8.9a",
    "v9.1a", "v9.2a", "v9.3a", "v9.4a", "v9.5a", "v9a", "wfxt",
};

// By hand rather than from <algorithm>, whose C++20 header costs more to
// compile than this file.
template <size_t N>
constexpr bool sorted(const std::string_view (&table)[N]) {
    for (size_t i = 1; i < N; ++i) {
        if (!(table[i - 1] < table[i])) return false;
    }
    return true;
}

static_assert(sorted(kX86Detected));
static_assert(sorted(kX86Refused));
static_assert(sorted(kAarch64Detected));
static_assert(sorted(kAarch64Refused));

template <size_t N>
bool contains(const std::string_view (&table)[N], std::string_view feature) {
    size_t low = 0, high = N;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (table[mid] < feature) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low < N && table[low] == feature;
}

}  // namespace

FeatureArches feature_arches(std::string_view feature) {
    FeatureArches arches;
    if (contains(kX86Detected, feature)) arches.detected |= kArchX86;
    if (contains(kX86Refused, feature)) arches.refused |= kArchX86;
    if (contains(kAarch64Detected, feature)) arches.detected |= kArchAarch64;
    if (contains(kAarch64Refused, feature)) arches.refused |= kArchAarch64;
    return arches;
}

const std::string_view* detected_features(Arch arch, size_t* count) {
    if (arch == kArchAarch64) {
        *count = sizeof kAarch64Detected / sizeof kAarch64Detected[0];
        return kAarch64Detected;
    }
    *count = sizeof kX86Detected / sizeof kX86Detected[0];
    return kX86Detected;
}

const std::string_view* refused_features(Arch arch, size_t* count) {
    if (arch == kArchAarch64) {
        *count = sizeof kAarch64Refused / sizeof kAarch64Refused[0];
        return kAarch64Refused;
    }
    *count = sizeof kX86Refused / sizeof kX86Refused[0];
    return kX86Refused;
}

}  // namespace tf
