// Generic parameter lists, `for<..>` binders and where clauses, and the
// parameters and where clause printed back as written.
#include "syntax/generics.h"

#include "syntax/walk.h"

namespace tf::syntax::grammar {

// Reads generic parameter lists as steps on an explicit stack and where clauses with a plain loop,
// storing both as token ranges for printing. The stack is last in, first out, so a step pushes
// what must happen later before what must happen next. generic_params starts a list, generic_param
// reads one name, marker_end stores the bounds or default just walked, and param_sep takes the
// comma and returns to generic_param until it meets `>`. Steps name a parameter by its index in
// the list, and field turns that index into the range to fill.
TokenRange& Walk::field(const Step& s) {
    GenericParam& p = s.generics->params[s.param];
    return s.field == Field::Bounds ? p.bounds : p.default_value;
}

// A `:` or `=` and what `next` takes after it, as the range `f` of the
// parameter.
void Walk::take_after_marker(const Step& s, Field f, Step::Kind next) {
    // The mark is taken before the bump, so the stored range includes the `:` or `=` itself.
    // MarkerEnd is pushed below `next` and so runs once everything `next` stands for has been
    // consumed.
    Step end = s;
    end.kind = Step::MarkerEnd;
    end.field = f;
    end.mark = static_cast<uint32_t>(in_.position());
    in_.bump();
    push(end);
    push(next);
}

Status Walk::for_lifetimes(const Step& s) {
    ParseStream& in = in_;
    // `for<'a, ...>`, at `for`; the parameters are not kept.
    in.bump();
    // generic_params treats a missing `<` as no list at all, so the demand for one has to be made
    // here.
    if (!in.peek_punct('<')) return in.error_expected("`<`");
    {
        Step params = step(Step::GenericParams);
        params.generics = &depth_.scratch;
        push(params);
    }
    return Unit{};
}

Status Walk::const_arg(const Step& s) {
    ParseStream& in = in_;
    // A const parameter's default: a literal, `-` literal, block or path.
    if (in.peek_group(Delimiter::Brace) || peek_invisible(in)) {
        in.bump();
    } else if (!skip_literal_arg(in)) {
        push(Step::TypePath);
    }
    return Unit{};
}

Status Walk::generic_params(const Step& s) {
    ParseStream& in = in_;
    // `<` (param (`,` param)* `,`?)? `>`
    if (!in.peek_punct('<')) return Unit{};
    // A list counts as one level of nesting, and entering it can fail at the bound. Where there is
    // no `<`, the return above comes first and no level is taken.
    if (auto r = enter(); !r) return r;
    s.generics->lt = take_token(in);
    {
        Step next = s;
        next.kind = Step::GenericParam;
        push(next);
    }
    return Unit{};
}

// One parameter of a list, or its `>`.
Status Walk::generic_param(const Step& s) {
    ParseStream& in = in_;
    Generics& generics = *s.generics;
    // Closing the list pushes nothing, which ends the chain of GenericParam and ParamSep steps.
    // Because this test comes first, `<>` and a trailing comma as in `<T,>` both work.
    if (in.peek_punct('>')) {
        generics.gt = take_token(in);
        return Unit{};
    }
    Step at = s;
    // An index stays valid when `params` grows and moves its elements, where a pointer would not.
    // It is the current size, so a scratch list still holding parameters of an earlier `for<..>`
    // also gets the right slot.
    at.param = static_cast<uint32_t>(generics.params.size());
    // Room for the usual few parameters at once, not one growth each.
    if (generics.params.empty()) generics.params.reserve(4);
    generics.params.emplace_back();
    GenericParam& param = generics.params.back();
    size_t attrs_begin = in.position();
    if (auto r = skip_outer_attrs(in); !r) return r;
    param.attrs = take_range(in, attrs_begin);
    size_t name = in.position();
    if (peek_lifetime_like(in)) {
        param.kind = GenericParam::Kind::Lifetime;
        bump_lifetime(in);
        param.name = take_range(in, name);
        Step sep = at;
        sep.kind = Step::ParamSep;
        // The separator goes on first, so `'a: 'b,` runs Bounds, MarkerEnd, then ParamSep. A
        // lifetime skips ParamDefault, so an `=` after it is an error.
        push(sep);
        if (peek_single_colon(in)) take_after_marker(at, Field::Bounds, Step::Bounds);
        return Unit{};
    }
    Step rest = at;
    rest.kind = Step::ParamDefault;
    if (peek_keyword(in, "const") && in.peek_nth(1) && in.peek_nth(1)->kind == TokenKind::Ident) {
        param.kind = GenericParam::Kind::Const;
        param.const_kw = take_token(in);
        param.name = take_token(in);
        if (!peek_single_colon(in)) return in.error_expected("`:`");
        rest.const_param = true;
        push(rest);
        // A const parameter's type is kept in the bounds range: for `const N: usize = 3` that is
        // `: usize`, and the default is `= 3`.
        take_after_marker(at, Field::Bounds, Step::Type);
        return Unit{};
    }
    if (in.peek_any_ident()) {
        param.kind = GenericParam::Kind::Type;
        param.name = take_token(in);
        push(rest);
        if (peek_single_colon(in)) take_after_marker(at, Field::Bounds, Step::Bounds);
        return Unit{};
    }
    return in.error_expected("generic parameter");
}

Status Walk::param_default(const Step& s) {
    ParseStream& in = in_;
    // After a type or const parameter's bounds: `= default`?
    Step sep = s;
    sep.kind = Step::ParamSep;
    // Pushed before the default is looked at, so the separator runs after it, or directly when
    // there is none.
    push(sep);
    if (peek_single_eq(in)) take_after_marker(s, Field::Default, s.const_param ? Step::ConstArg : Step::Type);
    return Unit{};
}

Status Walk::marker_end(const Step& s) {
    ParseStream& in = in_;
    // With `T` at position 0 of `T: Clone = u8`, the bounds become [1, 3) and the default [3, 5),
    // so the two ranges meet without a gap.
    field(s) = take_range(in, s.mark);
    return Unit{};
}

Status Walk::param_sep(const Step& s) {
    ParseStream& in = in_;
    GenericParam& param = s.generics->params[s.param];
    if (in.peek_punct(',')) {
        param.trailing_comma = take_token(in);
    } else if (!in.peek_punct('>')) {
        return in.error_expected("`,` or `>`");
    }
    Step next = s;
    next.kind = Step::GenericParam;
    push(next);
    return Unit{};
}

Status parse_generic_params(ParseStream& in, Depth& depth, Generics& generics) {
    WalkStep first = step(WalkStep::GenericParams);
    first.generics = &generics;
    return Walk(in, depth).run(first);
}

// `where` (predicate (`,` predicate)* `,`?)?
Status parse_where_clause(ParseStream& in, Depth& depth, Generics& generics) {
    if (!peek_keyword(in, "where")) return Unit{};
    // Built locally and stored at the end, so a failed clause leaves `generics` without one.
    WhereClause clause;
    clause.where_kw = take_token(in);
    size_t begin = in.position();
    for (;;) {
        // Tested before each predicate, which allows an empty `where` and a trailing comma. The
        // `=` stops the clause where a definition follows, and `{` or `;` where a body or the
        // item's end does.
        if (in.is_empty() || in.peek_group(Delimiter::Brace) || in.peek_punct(';') || peek_single_eq(in)) break;
        if (peek_lifetime_like(in)) {
            bump_lifetime(in);
            if (!peek_single_colon(in)) return in.error_expected("`:`");
            in.bump();
            if (auto s = skip_bounds(in, depth); !s) return s.error();
        } else {
            // This binder belongs to the predicate as a whole, as in `for<'a> F: Fn(&'a T)`, and
            // is walked before its type.
            if (peek_keyword(in, "for") && is_punct(in.peek_nth(1), '<')) {
                if (auto s = Walk(in, depth).run(step(WalkStep::ForLifetimes)); !s) return s.error();
            }
            if (auto s = skip_type(in, depth); !s) return s.error();
            if (in.peek_punct('=')) {
                // `T = U` / `T == U`: the compiler's parser takes it (and
                // rejects it later), so it must not end the clause early.
                if (peek_joint_pair(in, '=', '=')) in.bump();
                in.bump();
                if (auto s = skip_type(in, depth); !s) return s.error();
            } else {
                if (!peek_single_colon(in)) return in.error_expected("`:`");
                in.bump();
                if (auto s = skip_bounds(in, depth); !s) return s.error();
            }
        }
        if (!in.peek_punct(',')) break;
        in.bump();
    }
    // The range starts after `where` and includes the binders and commas, so printing the keyword
    // and this range restores the clause.
    clause.predicates = take_range(in, begin);
    generics.where_clause = std::move(clause);
    return Unit{};
}

}  // namespace tf::syntax::grammar

namespace tf::syntax {

void print_generic_params(const Generics& generics, TokenStream& out) {
    // An empty `lt` means no list was written. A written `<>` has both brackets and is printed.
    if (generics.lt.empty()) return;
    append(out, generics.lt);
    for (const GenericParam& p : generics.params) {
        append(out, p.attrs);
        append(out, p.const_kw);
        append(out, p.name);
        append(out, p.bounds);
        append(out, p.default_value);
        append(out, p.trailing_comma);
    }
    append(out, generics.gt);
}

void print_where_clause(const Generics& generics, TokenStream& out) {
    if (!generics.where_clause) return;
    append(out, generics.where_clause->where_kw);
    append(out, generics.where_clause->predicates);
}

}  // namespace tf::syntax
