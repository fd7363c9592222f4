// The walk's driver: the step loop and the predicates its areas share.
#include "syntax/walk.h"

namespace tf::syntax::grammar {

// An invisible group counts as a start too, since a macro fragment can arrive wrapped in one.
// Keywords are identifiers here as well, so `type()` must test `for`, `fn`, `impl` and `dyn`
// before it asks this.
bool peek_path_segment_start(const ParseStream& in) { return in.peek_any_ident() || peek_invisible(in); }

// A literal or `-` literal (a const argument), consumed if present.
bool skip_literal_arg(ParseStream& in) {
    if (in.peek_literal()) {
        in.bump();
        return true;
    }
    // `-1` is two tokens. The literal is checked before the first bump, so a `-` in front of
    // anything else leaves `in` untouched for the caller.
    if (in.peek_punct('-') && in.peek_nth(1) && in.peek_nth(1)->kind == TokenKind::Literal) {
        in.bump();
        in.bump();
        return true;
    }
    return false;
}

// `run` has already popped `s`, so the step a handler pushes last runs next. Handlers need not
// undo their pushes on an error: `run` truncates the stack and restores the level.
Status Walk::run_step(const Step& s) {
    switch (s.kind) {
        case Step::Leave:
            // Undoes the increment in `enter`, which pushes this step below the construct's own
            // steps.
            --depth_.level;
            return Unit{};
        case Step::Type: return type();
        case Step::TypeTail: return type_tail(s);
        case Step::QualifiedAs: return qualified_as(s);
        case Step::QualifiedRest: return qualified_rest(s);
        case Step::ForThen: return for_then(s);
        case Step::TypePath: return type_path(s);
        case Step::SegmentArgs: return segment_args(s);
        case Step::LaterSegments: return later_segments(s);
        case Step::AfterPathType: return after_path_type(s);
        case Step::ReturnType: return return_type(s);
        case Step::GenericArgs: return generic_args(s);
        case Step::GenericArg: return generic_arg();
        case Step::GenericArgSep: return generic_arg_sep(s);
        case Step::Binding: return binding(s);
        case Step::ForLifetimes: return for_lifetimes(s);
        case Step::Bounds: return bounds(s);
        case Step::BoundsNext: return bounds_next(s);
        case Step::BoundModifiers: return bound_modifiers();
        case Step::FnPointer: return fn_pointer(s);
        case Step::ConstArg: return const_arg(s);
        case Step::GenericParams: return generic_params(s);
        case Step::GenericParam: return generic_param(s);
        case Step::ParamDefault: return param_default(s);
        case Step::MarkerEnd: return marker_end(s);
        case Step::ParamSep: return param_sep(s);
    }
    return Unit{};
}

}  // namespace tf::syntax::grammar
