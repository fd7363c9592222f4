// Which target features a dispatched copy may have, on which architecture,
// and from which Rust version: those that the compiler both enables in
// `#[target_feature]` and detects at run time with `is_x86_feature_detected!`
// or `is_aarch64_feature_detected!`, each without a feature gate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tf {

// A set of architectures, as bits.
enum Arch : uint8_t {
    kArchNone = 0,
    kArchX86 = 1,      // x86 and x86_64: one detection macro for both
    kArchAarch64 = 2,
    kArchWasm32 = 4,   // no detection at run time: chosen at compile time
};

// How code for one architecture is written.
struct ArchSpelling {
    Arch arch;
    const char* detection_macro;  // under `::std::arch::`; null where there is none
    // The `target_arch` values it covers.
    const std::string_view* target_archs;
    size_t target_arch_count;
    const char* name;  // in messages: "an x86 feature"
};

// Every architecture of the table, in the order the dispatcher checks them.
const ArchSpelling* arch_spellings(size_t* count);

// Rust versions are their minor number: 63 is Rust 1.63.
constexpr unsigned kOldestRustMinor = 63;
// The newest version that the table's entries were checked against.
constexpr unsigned kNewestKnownRustMinor = 95;
// The `since` of a name that no version up to the newest known accepts.
constexpr unsigned kNotStable = 0;

struct FeatureEntry {
    std::string_view name;
    Arch arch;
    // The first version that both enables and detects it there, at least
    // kOldestRustMinor; or kNotStable.
    unsigned since;
};

// Every entry, sorted by name and then architecture, for tests that check
// the table against the compilers.
const FeatureEntry* feature_table(size_t* count);

// What the table says of one name to Rust 1.`minor`.
struct FeatureArches {
    uint8_t accepted = kArchNone;  // where that version may dispatch on it
    uint8_t known = kArchNone;     // where it has an entry at all
    // The first later version that accepts it somewhere that this one does
    // not; 0 when there is none.
    unsigned later = 0;
};

FeatureArches feature_arches(std::string_view feature, unsigned minor);

// The compiler that builds the crate, from the build (TF_RUST_MINOR); the
// newest known version where the build could not tell.
unsigned building_rust_minor();

}  // namespace tf
