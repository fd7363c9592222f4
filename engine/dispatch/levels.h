// The x86-64 processor levels of the psABI, which an argument of
// #[target_feature_dispatch(...)] may name in place of their features:
// `"x86-64-v3"` is a copy `simd_x86_64_v3` compiled with, and checked at run
// time for, each feature of the level that Rust both enables and detects.
// A level may stand in a list with other features (`"x86-64-v2,aes"`).
#pragma once
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "specialize/selection.h"
#include "base/diagnostic.h"
#include "specialize/specialize_args.h"
#include "tokens/token_stream.h"

namespace tf {

struct Level {
    std::string_view name;          // as written: "x86-64-v3"
    std::string_view copy_name;     // in the copy's name: "x86_64_v3"
    const std::string_view* features;  // the lower levels' first
    size_t feature_count;
};

// Every level, lowest first.
const Level* levels(size_t* count);

// The level of that name, or nullptr.
const Level* find_level(std::string_view name);

// A dispatcher's arguments with their levels spelled out, one per argument
// as written.
class ExpandedArgs {
public:
    // Levels whose features Rust 1.`minor` lacks are faults.
    ExpandedArgs(const std::vector<SpecializeArg>& written, unsigned minor);
    ExpandedArgs(const ExpandedArgs&) = delete;
    ExpandedArgs& operator=(const ExpandedArgs&) = delete;

    // As the copies take them: an argument with a level has a literal of
    // every feature, comma-joined without repeats, at the written literal's
    // span (its diagnostics point there); the others are as written.
    const std::vector<SpecializeArg>& args() const { return args_; }
    // What copy `i` is named after: the written list, each level spelled as
    // in an identifier.
    const FeatureList& name_features(size_t i) const { return names_[i]; }
    // Why argument `i` cannot be dispatched on, at its literal; nullptr
    // where nothing about its levels is wrong.
    const Diagnostic* fault(size_t i) const { return faults_[i] ? &*faults_[i] : nullptr; }

private:
    std::deque<TokenStream> literals_;  // the expanded literals; a deque keeps them in place
    std::vector<SpecializeArg> args_;
    std::vector<FeatureList> names_;
    std::vector<std::optional<Diagnostic>> faults_;
};

}  // namespace tf
