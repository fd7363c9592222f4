// What one expansion knows about its surroundings.
#pragma once
#include <cstdint>

#include "base/span.h"

namespace tf {

class RepeatNotes;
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
    // Where the `unsafe` block that calls an inner function points. At the
    // feature literal, a token of the user's, the compiler's unsafe_code
    // lint reports the block, as it would the user's own `unsafe`; at the
    // call site it counts as a foreign macro's and is never reported. The
    // dispatcher sets this for its copies, whose calls it guards with its
    // own checks, so that a crate that forbids the lint can still dispatch.
    bool unsafe_at_call_site = false;
    // Whether the user's block in an inner function is an ordinary body, as
    // it is in the dispatcher's fallback: an unsafe operation in it needs an
    // `unsafe` block (`deny(unsafe_op_in_unsafe_fn)`), and such a block is
    // never called unnecessary (`allow(unused_unsafe)`), although compilers
    // from Rust 1.87 on take some intrinsics as safe where the features are
    // enabled. The dispatcher sets it for its copies, so that each copy asks
    // for the `unsafe` that the fallback asks for.
    bool ordinary_bodies = false;
    // Set by the dispatcher's entry alone.
    RunningMacro running_macro = RunningMacro::UnsafeTargetFeature;
    // Where a writer notes the runs of the output it writes that repeat
    // earlier ones (repeat_notes.h), for the response encoder; null where
    // nothing encodes the output (tf-expand, most tests).
    RepeatNotes* repeat_notes = nullptr;
};

}  // namespace tf
