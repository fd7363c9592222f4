/*
 * Holds the table of CPU feature names, with the architecture and the Rust 1.x minor from which
 * each is usable, and answers lookups in it. A name has one entry per architecture, and
 * `feature_arches` finds the first by binary search and merges the run into one answer for a given
 * minor version. That search needs the table's order, which a compile-time check enforces. A
 * second, smaller table gives each architecture's spellings for generated code and messages. Both
 * tables are constant, so the functions share no mutable state.
 */
#include "dispatch/detectable_features.h"

namespace tf {

namespace {

// One architecture bit stands for both values, since the 32-bit and 64-bit targets share their
// feature names and detection macro here.
constexpr std::string_view kX86TargetArchs[] = {"x86", "x86_64"};
constexpr std::string_view kAarch64TargetArchs[] = {"aarch64"};
constexpr std::string_view kWasm32TargetArchs[] = {"wasm32"};

// The number after each array is its length, written by hand; callers loop up to it, so it must
// change with the array. The last field keeps its article because messages use it whole for the
// first architecture and cut it at the space for later ones.
constexpr ArchSpelling kArchSpellings[] = {
    {kArchX86, "is_x86_feature_detected", kX86TargetArchs, 2, "an x86"},
    {kArchAarch64, "is_aarch64_feature_detected", kAarch64TargetArchs, 1, "an aarch64"},
    // No detection at run time: a wasm32 copy is always chosen at compile
    // time, from the features the build enables.
    {kArchWasm32, nullptr, kWasm32TargetArchs, 1, "a wasm32"},
};

// Checked with Rust 1.63 (x86_64 and aarch64) and 1.95 (x86_64): 63 is a
// name that both take, kNotStable one that neither does without a feature
// gate; a later version is when its `target_feature` (and for some its
// detection) became stable, as Rust's release history tells. Sorted by
// name, then architecture.
constexpr FeatureEntry kFeatures[] = {
    {"abm", kArchX86, kNotStable},  // the detector's name; `target_feature` takes `lzcnt`
    {"adx", kArchX86, 63},
    {"aes", kArchX86, 63},
    {"aes", kArchAarch64, 63},
    {"amx-avx512", kArchX86, kNotStable},
    {"amx-bf16", kArchX86, kNotStable},
    {"amx-complex", kArchX86, kNotStable},
    {"amx-fp16", kArchX86, kNotStable},
    {"amx-fp8", kArchX86, kNotStable},
    {"amx-int8", kArchX86, kNotStable},
    {"amx-movrs", kArchX86, kNotStable},
    {"amx-tf32", kArchX86, kNotStable},
    {"amx-tile", kArchX86, kNotStable},
    {"apxf", kArchX86, kNotStable},
    {"asimd", kArchAarch64, kNotStable},  // the detector's later name for `neon`
    {"avx", kArchX86, 63},
    {"avx10.1", kArchX86, kNotStable},
    {"avx10.2", kArchX86, kNotStable},
    {"avx2", kArchX86, 63},
    {"avx512bf16", kArchX86, 89},
    {"avx512bitalg", kArchX86, 89},
    {"avx512bw", kArchX86, 89},
    {"avx512cd", kArchX86, 89},
    {"avx512dq", kArchX86, 89},
    {"avx512er", kArchX86, kNotStable},  // gated on Rust 1.63, gone by 1.95
    {"avx512f", kArchX86, 89},
    {"avx512fp16", kArchX86, 89},
    {"avx512gfni", kArchX86, kNotStable},  // old detector names, deprecated
    {"avx512ifma", kArchX86, 89},
    {"avx512pf", kArchX86, kNotStable},  // gated on Rust 1.63, gone by 1.95
    {"avx512vaes", kArchX86, kNotStable},
    {"avx512vbmi", kArchX86, 89},
    {"avx512vbmi2", kArchX86, 89},
    {"avx512vl", kArchX86, 89},
    {"avx512vnni", kArchX86, 89},
    {"avx512vp2intersect", kArchX86, 89},
    {"avx512vpclmulqdq", kArchX86, kNotStable},
    {"avx512vpopcntdq", kArchX86, 89},
    {"avxifma", kArchX86, 89},
    {"avxneconvert", kArchX86, 89},
    {"avxvnni", kArchX86, 89},
    {"avxvnniint16", kArchX86, 89},
    {"avxvnniint8", kArchX86, 89},
    {"bf16", kArchAarch64, 63},
    {"bmi1", kArchX86, 63},
    {"bmi2", kArchX86, 63},
    {"bti", kArchAarch64, 63},
    {"cmpxchg16b", kArchX86, 69},
    {"crc", kArchAarch64, 63},
    {"cssc", kArchAarch64, kNotStable},
    {"dit", kArchAarch64, 63},
    {"dotprod", kArchAarch64, 63},
    {"dpb", kArchAarch64, 63},
    {"dpb2", kArchAarch64, 63},
    {"ecv", kArchAarch64, kNotStable},
    {"ermsb", kArchX86, kNotStable},
    {"f16c", kArchX86, 68},
    {"f32mm", kArchAarch64, 63},
    {"f64mm", kArchAarch64, 63},
    {"faminmax", kArchAarch64, kNotStable},
    {"fcma", kArchAarch64, 63},
    {"fhm", kArchAarch64, 63},
    {"flagm", kArchAarch64, 63},
    {"flagm2", kArchAarch64, kNotStable},
    {"fma", kArchX86, 63},
    {"fp", kArchAarch64, kNotStable},  // detector names that `target_feature` does not take
    {"fp16", kArchAarch64, 63},
    {"fp8", kArchAarch64, kNotStable},
    {"fp8dot2", kArchAarch64, kNotStable},
    {"fp8dot4", kArchAarch64, kNotStable},
    {"fp8fma", kArchAarch64, kNotStable},
    {"fpmr", kArchAarch64, kNotStable},
    {"frintts", kArchAarch64, 63},
    {"fxsr", kArchX86, 63},
    {"gfni", kArchX86, 89},
    {"hbc", kArchAarch64, kNotStable},
    {"i8mm", kArchAarch64, 63},
    {"jsconv", kArchAarch64, 63},
    {"kl", kArchX86, 89},
    {"lse", kArchAarch64, 63},
    {"lse128", kArchAarch64, kNotStable},
    {"lse2", kArchAarch64, kNotStable},  // detector names that `target_feature` does not take
    {"lut", kArchAarch64, kNotStable},
    {"lzcnt", kArchX86, 63},
    {"mmx", kArchX86, kNotStable},  // detected, not a `target_feature` name
    {"mops", kArchAarch64, kNotStable},
    {"movbe", kArchX86, 67},
    {"movrs", kArchX86, kNotStable},
    {"mte", kArchAarch64, 63},
    {"neon", kArchAarch64, 63},
    {"paca", kArchAarch64, 63},
    {"pacg", kArchAarch64, 63},
    {"pauth-lr", kArchAarch64, kNotStable},
    {"pclmulqdq", kArchX86, 63},
    {"pmull", kArchAarch64, kNotStable},  // detector names that `target_feature` does not take
    {"popcnt", kArchX86, 63},
    {"rand", kArchAarch64, 63},
    {"ras", kArchAarch64, kNotStable},  // enabled, never detected
    {"rcpc", kArchAarch64, 63},
    {"rcpc2", kArchAarch64, 63},
    {"rcpc3", kArchAarch64, kNotStable},
    {"rdm", kArchAarch64, 63},
    {"rdrand", kArchX86, 63},
    {"rdseed", kArchX86, 63},
    {"rtm", kArchX86, kNotStable},
    {"sb", kArchAarch64, 63},
    {"sha", kArchX86, 63},
    {"sha2", kArchAarch64, 63},
    {"sha3", kArchAarch64, 63},
    {"sha512", kArchX86, 89},
    {"simd128", kArchWasm32, 63},  // enabled at compile time only
    {"sm3", kArchX86, 89},
    {"sm4", kArchX86, 89},
    {"sm4", kArchAarch64, 63},
    {"sme", kArchAarch64, kNotStable},
    {"sme-b16b16", kArchAarch64, kNotStable},
    {"sme-f16f16", kArchAarch64, kNotStable},
    {"sme-f64f64", kArchAarch64, kNotStable},
    {"sme-f8f16", kArchAarch64, kNotStable},
    {"sme-f8f32", kArchAarch64, kNotStable},
    {"sme-fa64", kArchAarch64, kNotStable},
    {"sme-i16i64", kArchAarch64, kNotStable},
    {"sme-lutv2", kArchAarch64, kNotStable},
    {"sme2", kArchAarch64, kNotStable},
    {"sme2p1", kArchAarch64, kNotStable},
    {"ssbs", kArchAarch64, 63},
    {"sse", kArchX86, 63},
    {"sse2", kArchX86, 63},
    {"sse3", kArchX86, 63},
    {"sse4.1", kArchX86, 63},
    {"sse4.2", kArchX86, 63},
    {"sse4a", kArchX86, 91},
    {"ssse3", kArchX86, 63},
    {"ssve-fp8dot2", kArchAarch64, kNotStable},
    {"ssve-fp8dot4", kArchAarch64, kNotStable},
    {"ssve-fp8fma", kArchAarch64, kNotStable},
    {"sve", kArchAarch64, 63},
    {"sve-b16b16", kArchAarch64, kNotStable},
    {"sve2", kArchAarch64, 63},
    {"sve2-aes", kArchAarch64, 63},
    {"sve2-bitperm", kArchAarch64, 63},
    {"sve2-sha3", kArchAarch64, 63},
    {"sve2-sm4", kArchAarch64, 63},
    {"sve2p1", kArchAarch64, kNotStable},
    {"tbm", kArchX86, 91},
    {"tme", kArchAarch64, 63},
    {"tsc", kArchX86, kNotStable},  // detected, not a `target_feature` name
    {"v8.1a", kArchAarch64, kNotStable},
    {"v8.2a", kArchAarch64, kNotStable},
    {"v8.3a", kArchAarch64, kNotStable},
    {"v8.4a", kArchAarch64, kNotStable},
    {"v8.5a", kArchAarch64, kNotStable},
    {"v8.6a", kArchAarch64, kNotStable},
    {"v8.7a", kArchAarch64, kNotStable},
    {"v8.8a", kArchAarch64, kNotStable},
    {"v8.9a", kArchAarch64, kNotStable},
    {"v9.1a", kArchAarch64, kNotStable},
    {"v9.2a", kArchAarch64, kNotStable},
    {"v9.3a", kArchAarch64, kNotStable},
    {"v9.4a", kArchAarch64, kNotStable},
    {"v9.5a", kArchAarch64, kNotStable},
    {"v9a", kArchAarch64, kNotStable},
    {"vaes", kArchX86, 89},
    {"vpclmulqdq", kArchX86, 89},
    {"wfxt", kArchAarch64, kNotStable},
    {"widekl", kArchX86, 89},
    {"xop", kArchX86, kNotStable},
    {"xsave", kArchX86, 63},
    {"xsavec", kArchX86, 63},
    {"xsaveopt", kArchX86, 63},
    {"xsaves", kArchX86, 63},
};

// By hand rather than from <algorithm>, whose C++20 header costs more to
// compile than this file.
constexpr bool sorted() {
    // The order is strict: a repeated pair of name and architecture fails as well as a misplaced
    // one. Names compare by character code, so `-` and `.` come before digits and digits before
    // letters: `sve-b16b16` precedes `sve2`, and `avx10.1` precedes `avx2`.
    for (size_t i = 1; i < sizeof kFeatures / sizeof kFeatures[0]; ++i) {
        const FeatureEntry& before = kFeatures[i - 1];
        const FeatureEntry& entry = kFeatures[i];
        if (!(before.name < entry.name || (before.name == entry.name && before.arch < entry.arch))) return false;
    }
    return true;
}

// An entry added in the wrong place stops the build here; otherwise the binary search could miss
// names that are in the table.
static_assert(sorted());

}  // namespace

// Writes the length through `count`, which must not be null. The array has static lifetime, so
// callers may keep the pointer and must not free it.
const ArchSpelling* arch_spellings(size_t* count) {
    *count = sizeof kArchSpellings / sizeof kArchSpellings[0];
    return kArchSpellings;
}

// Gives the whole table in its sorted order, on the same terms as `arch_spellings`: `count` must
// point to a variable, and the entries live as long as the program.
const FeatureEntry* feature_table(size_t* count) {
    *count = sizeof kFeatures / sizeof kFeatures[0];
    return kFeatures;
}

// Merges all entries of one name. `sm4` shows the three results: on Rust 1.70, `known` has x86 and
// aarch64, `accepted` has aarch64 alone, and `later` is 89 for x86. On 1.89, both are accepted and
// `later` stays 0.
FeatureArches feature_arches(std::string_view feature, unsigned minor) {
    const size_t n = sizeof kFeatures / sizeof kFeatures[0];
    size_t low = 0, high = n;
    // Entries before `low` have smaller names and those from `high` on do not, so the loop ends
    // with `low` at the first entry not below `feature`, or at `n` if there is none.
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (kFeatures[mid].name < feature) {
            low = mid + 1;
        } else {
            // An equal name also moves `high` down, so the search ends on the first of several
            // entries: for `aes`, the x86 one, with aarch64 right after it.
            high = mid;
        }
    }
    FeatureArches arches;
    // Equal names are neighbours, so the walk ends at the first different one. For a name not in
    // the table it does not run at all, and `known` stays empty, which is how callers tell an
    // unknown name from an unstable one.
    for (size_t i = low; i < n && kFeatures[i].name == feature; ++i) {
        const FeatureEntry& entry = kFeatures[i];
        // Recorded before any version test, so a name that is never stable still counts as known.
        arches.known |= entry.arch;
        // The marker is not a version, so it must be ruled out before the comparisons below; such
        // an entry adds nothing to `accepted` or `later`.
        if (entry.since == kNotStable) continue;
        // The bound is inclusive: a feature with `since` 89 is accepted on Rust 1.89 itself.
        if (entry.since <= minor) {
            arches.accepted |= entry.arch;
        } else if (arches.later == 0 || entry.since < arches.later) {
            // Keeps the smallest version above `minor`, the earliest upgrade that gains an
            // architecture; 0 means that no entry needs one.
            arches.later = entry.since;
        }
    }
    return arches;
}

// build.rs defines it for the unit that holds this file, CMake for this
// file alone.
#ifndef TF_RUST_MINOR
#define TF_RUST_MINOR kNewestKnownRustMinor
#endif

// The macro is set for this file's compilation, so code elsewhere has to call this function to get
// the value; testing the macro there could give a different answer.
unsigned building_rust_minor() {
    return TF_RUST_MINOR;
}

}  // namespace tf
