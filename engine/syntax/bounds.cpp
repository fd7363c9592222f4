// Bounds: `Bound + Bound + ...`, each a lifetime, `(bound)`, `use<..>`, or a
// trait path after its modifiers.
#include "syntax/walk.h"

namespace tf::syntax::grammar {

namespace {

bool peek_bound_start(const ParseStream& in) {
    if (in.is_empty()) return false;
    if (peek_keyword(in, "where")) return false;
    if (peek_lifetime_like(in) || in.peek_any_ident() || peek_invisible(in)) return true;
    if (in.peek_group(Delimiter::Parenthesis) || in.peek_group(Delimiter::Bracket)) return true;
    return in.peek_punct('?') || in.peek_punct('~') || in.peek_punct('!') || peek_path_sep(in) ||
           in.peek_punct('<');
}

}  // namespace

Status Walk::bounds(const Step& s) {
    ParseStream& in = in_;
    // `Bound + Bound + ...`, possibly empty.
    if (!peek_bound_start(in)) return Unit{};
    push(Step::BoundsNext);
    return bound();
}

Status Walk::bounds_next(const Step& s) {
    ParseStream& in = in_;
    if (!in.peek_punct('+')) return Unit{};
    in.bump();
    if (!peek_bound_start(in)) return Unit{};
    push(Step::BoundsNext);
    return bound();
}

// One bound: a lifetime, `(bound)`, `use<..>`, or modifiers and a trait path.
Status Walk::bound() {
    ParseStream& in = in_;
    if (peek_lifetime_like(in)) {
        bump_lifetime(in);
        return Unit{};
    }
    if (in.peek_group(Delimiter::Parenthesis)) {
        in.bump();
        return Unit{};
    }
    if (peek_keyword(in, "use") && is_punct(in.peek_nth(1), '<')) {
        in.bump();
        push(Step::GenericArgs);
        return Unit{};
    }
    return bound_modifiers();
}

// Modifiers: `?`, `~const`, `const`, `[const]`, `async`, `!`, `for<..>`;
// then the trait.
Status Walk::bound_modifiers() {
    ParseStream& in = in_;
    for (;;) {
        if (in.peek_punct('?') || in.peek_punct('!') || in.peek_punct('~')) {
            in.bump();
        } else if (in.peek_group(Delimiter::Bracket)) {
            in.bump();
        } else if ((peek_keyword(in, "const") || peek_keyword(in, "async")) && in.peek_nth(1) &&
                   !is_punct(in.peek_nth(1), ':')) {
            in.bump();
        } else if (peek_keyword(in, "for") && is_punct(in.peek_nth(1), '<')) {
            push(Step::BoundModifiers);
            push(Step::ForLifetimes);
            return Unit{};
        } else {
            break;
        }
    }
    push(in.peek_punct('<') ? Step::Type : Step::TypePath);  // `<`: a qualified path
    return Unit{};
}

Status skip_bounds(ParseStream& in, Depth& depth) { return Walk(in, depth).run(step(WalkStep::Bounds)); }

}  // namespace tf::syntax::grammar
