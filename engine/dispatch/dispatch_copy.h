// One copy that a dispatcher may call, as the dispatcher sees it.
#pragma once
#include <cstdint>
#include <string>

#include "specialize/selection.h"
#include "specialize/specialize_args.h"
#include "tokens/token_range.h"

namespace tf {

struct DispatchCopy {
    const SpecializeArg* arg;  // its argument: literal and condition
    std::string name;          // the copy module's name
    FeatureList features;
    uint8_t arches;  // dispatch/detectable_features.h: where they are detected
    std::string home;  // the dispatcher's module's module that holds it (dispatch/hidden_copies.h)
    // The function in `home` that tells whether the processor has the
    // features: every dispatcher and checked function calls it, so that the
    // detection macros expand once per copy.
    std::string detector;
    // Chosen when the crate is compiled, from the enabled target features
    // (dispatch/dispatcher_option.h), instead of by the processor check.
    bool at_compile_time = false;
};

}  // namespace tf
