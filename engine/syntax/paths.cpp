// Paths in type position and their generic arguments: segments, `::<>`,
// `Fn(A) -> B` sugar, bindings and constraints.
#include "syntax/walk.h"

namespace tf::syntax::grammar {

namespace {

// Identifiers that start a type other than a path.
bool peek_type_keyword(const ParseStream& in) {
    if (in.peek().raw) return false;
    std::string_view t = in.peek_text();
    return t == "dyn" || t == "impl" || t == "fn" || t == "unsafe" || t == "extern" || t == "for" || t == "_" ||
           t == "safe";
}

}  // namespace

Status Walk::type_path(const Step& s) {
    ParseStream& in = in_;
    // `::`? segment (`::` segment)*, segment: ident | $path, then
    // `::`? `<args>` or `(types) -> T`.
    if (peek_path_sep(in)) {
        in.bump();
        in.bump();
    }
    if (!peek_path_segment_start(in)) return in.error_expected("identifier");
    in.bump();
    push(Step::LaterSegments);
    return segment_args(s);  // the step that would run next
}

Status Walk::segment_args(const Step& s) {
    ParseStream& in = in_;
    // The arguments of the segment just consumed.
    if (peek_path_sep(in) && is_punct(in.peek_nth(2), '<')) {
        in.bump();
        in.bump();
    }
    if (in.peek_punct('<')) {
        push(Step::GenericArgs);
    } else if (in.peek_group(Delimiter::Parenthesis)) {
        in.bump();
        push(Step::ReturnType);
    }
    return Unit{};
}

Status Walk::later_segments(const Step& s) {
    ParseStream& in = in_;
    if (!peek_path_sep(in)) return Unit{};
    const Token* after = in.peek_nth(2);
    if (!after || !(after->kind == TokenKind::Ident || after->is_invisible_group())) {
        return Unit{};
    }
    in.bump();
    in.bump();
    in.bump();
    push(Step::LaterSegments);
    return segment_args(s);  // the step that would run next
}

Status Walk::generic_args(const Step& s) {
    ParseStream& in = in_;
    in.bump();  // `<`
    return generic_arg();
}

// One argument of `<` (arg (`,` arg)* `,`?)? `>`, or the `>`: a lifetime,
// a type, a const argument (literal, `-` literal, block), or a binding
// `Name<..> = T` / constraint `Name<..>: Bounds`.
Status Walk::generic_arg() {
    ParseStream& in = in_;
    if (in.peek_punct('>')) {
        in.bump();
        return Unit{};
    }
    push(Step::GenericArgSep);
    if (peek_lifetime_like(in)) {
        bump_lifetime(in);
        // `'a + Trait`: a trait object written lifetime first.
        if (in.peek_punct('+')) {
            in.bump();
            if (auto r = enter(); !r) return r;
            push(Step::Bounds);
        }
    } else if (skip_literal_arg(in)) {
    } else if (in.peek_group(Delimiter::Brace)) {
        in.bump();
    } else if (in.peek_any_ident() && !peek_type_keyword(in)) {
        // A binding or constraint starts with an identifier, optional
        // arguments of its own, then `=` or `:`. The identifier and its
        // arguments are parsed once: otherwise a type would go on from
        // them, and parsing them again would cost time exponential in the
        // nesting depth. A lone name (`u8` in `Option<u8>`) is taken at once:
        // the steps below would find nothing after it.
        if (depth_.level < kMaxNesting && (is_punct(in.peek_nth(1), ',') || is_punct(in.peek_nth(1), '>'))) {
            in.bump();
            return Unit{};
        }
        if (auto r = enter(); !r) return r;
        in.bump();
        push(Step::Binding);
        push(Step::SegmentArgs);
    } else {
        push(Step::Type);
    }
    return Unit{};
}

Status Walk::generic_arg_sep(const Step& s) {
    ParseStream& in = in_;
    if (in.peek_punct(',')) {
        in.bump();
        return generic_arg();
    }
    if (in.peek_punct('>')) return generic_arg();
    return in.error_expected("`,` or `>`");
}

Status Walk::binding(const Step& s) {
    ParseStream& in = in_;
    // After a binding's or constraint's name and arguments: `= T`,
    // `: Bounds`, or the rest of a path type.
    if (peek_single_eq(in)) {
        in.bump();
        if (in.peek_group(Delimiter::Brace)) {
            in.bump();
        } else if (!skip_literal_arg(in)) {
            push(Step::Type);
        }
    } else if (peek_single_colon(in)) {
        in.bump();
        push(Step::Bounds);
    } else {
        push(Step::AfterPathType);
        push(Step::LaterSegments);
    }
    return Unit{};
}

Status skip_type_path(ParseStream& in, Depth& depth) { return Walk(in, depth).run(step(WalkStep::TypePath)); }

Status skip_generic_args(ParseStream& in, Depth& depth) {
    return Walk(in, depth).run(step(WalkStep::GenericArgs));
}

}  // namespace tf::syntax::grammar
