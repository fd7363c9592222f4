// The walk over types, paths, bounds and generics: an explicit stack of
// steps instead of recursion, since these nest into each other without
// limit (`Box<dyn Fn() -> Box<...>>`). A step consumes what it can and pushes
// the steps that come next, the one to run first on top, so native stack use
// does not grow with the depth of the input in any build. The nesting bound
// counts one level per type, per generic argument that is not a type of its
// own, and per generic parameter list. Internal to the syntax layer.
#pragma once
#include <cstdint>

#include "syntax/grammar.h"

namespace tf::syntax::grammar {

using Step = WalkStep;
using Field = WalkStep::Field;

inline Step step(Step::Kind kind) { return Step{kind}; }

bool peek_path_segment_start(const ParseStream& in);
// A literal or `-` literal (a const argument), consumed if present.
bool skip_literal_arg(ParseStream& in);

// One walk over `in`, its steps on `depth.steps` above those of any walk
// that is still running.
class Walk {
public:
    Walk(ParseStream& in, Depth& depth) : in_(in), depth_(depth), base_(depth.steps.size()), level_(depth.level) {}

    Status run(Step first) {
        push(first);
        while (depth_.steps.size() > base_) {
            Step s = depth_.steps.pop();
            if (auto r = run_step(s); !r) {
                depth_.steps.truncate(base_);
                depth_.level = level_;
                return r;
            }
        }
        // The parameters of `for<..>` lists are kept until no walk runs.
        if (base_ == 0) depth_.scratch.params.clear();
        return Unit{};
    }

private:
    // A step whose last push would run next may call that step directly
    // instead: the same order, one push and pop fewer. Those calls form no
    // cycle (each ends in pushes), so native stack use stays bounded.
    void push(const Step& s) { depth_.steps.push(s); }
    void push(Step::Kind k) { push(step(k)); }

    // Enters one level of nesting, which the Leave pushed here ends once
    // everything pushed after it has run.
    Status enter() {
        if (++depth_.level > kMaxNesting) return in_.error_here("nesting too deep");
        push(Step::Leave);
        return Unit{};
    }

    Status run_step(const Step& s);
    // One member per step, in the file of its area: types.cpp, bounds.cpp,
    // paths.cpp, generics.cpp.
    Status type();
    Status generic_arg();
    Status bound();
    Status bound_modifiers();
    Status generic_param(const Step& s);
    Status type_tail(const Step& s);
    Status qualified_as(const Step& s);
    Status qualified_rest(const Step& s);
    Status for_then(const Step& s);
    Status type_path(const Step& s);
    Status segment_args(const Step& s);
    Status later_segments(const Step& s);
    Status after_path_type(const Step& s);
    Status return_type(const Step& s);
    Status generic_args(const Step& s);
    Status generic_arg_sep(const Step& s);
    Status binding(const Step& s);
    Status for_lifetimes(const Step& s);
    Status bounds(const Step& s);
    Status bounds_next(const Step& s);
    Status fn_pointer(const Step& s);
    Status const_arg(const Step& s);
    Status generic_params(const Step& s);
    Status param_default(const Step& s);
    Status marker_end(const Step& s);
    Status param_sep(const Step& s);

    TokenRange& field(const Step& s);
    void take_after_marker(const Step& s, Field f, Step::Kind next);

    ParseStream& in_;
    Depth& depth_;
    size_t base_;
    int level_;
};

}  // namespace tf::syntax::grammar
