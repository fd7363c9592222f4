// What one expansion knows about its surroundings.
#pragma once
#include <cstdint>

#include "tokens/span.h"

namespace tf {

class SourceMap;

// The macro the user wrote. The specializer's copies are rewritten as
// #[unsafe_target_feature] rewrites, under its messages; the dispatcher's
// copies take more of a function's attributes, and their messages name the
// dispatcher (diagnostics/messages.h).
enum class RunningMacro : uint8_t { UnsafeTargetFeature, TargetFeatureDispatch };

struct Context {
    // The macro invocation's span; every template token carries it.
    Span call_site;
    // Lexer spans can be joined (for node spans); compiler spans cannot.
    // Null under the compiler.
    SourceMap* source_map = nullptr;
    // Set by the dispatcher's entry alone.
    RunningMacro running_macro = RunningMacro::UnsafeTargetFeature;
};

}  // namespace tf
