// Random macro calls on modules, impl blocks and functions, for the tests
// that hand-written cases miss: nesting, impl blocks with and without a
// trait, unsafe and generic functions, `for_target_feature` marks for
// features that a copy has, lacks or leaves empty, and items of every kind,
// in random combinations, under all three macros.
//
// A case is valid or holds exactly one item that the macros reject. A valid
// case must expand without a compile error and its expansion, with its
// prelude, must compile with rustc for x86_64. The same seed gives the same
// case on every platform.
#pragma once
#include <cstdint>
#include <string>

namespace tf::generator {

struct GeneratedCase {
    // Items the annotated item uses from outside (the self type of an
    // annotated impl block), written before the call.
    std::string prelude;
    // The macro call in the fuzz target's form: the attribute, then the
    // annotated item (`#[target_feature_dispatch("avx2")] pub mod m { ... }`).
    std::string call;
    bool valid = true;
    // What the case is made of, for a reader of a failure.
    std::string summary;
};

GeneratedCase generate_case(uint64_t seed);

// One item (or impl block member where `in_impl`) as the generator writes
// them, for the fuzz target's item-level mutations; it may be one that the
// macros reject.
std::string generate_item(uint64_t seed, bool in_impl);

}  // namespace tf::generator
