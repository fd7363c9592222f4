// Token tests, attributes, visibility, paths, types, bounds and generics.
//
// Types and bounds are kept as token ranges, so their parsers only find
// where a construct ends; they still follow the grammar, because `<` and
// `>` are not groups and a scan for a terminator would stop inside them.
#include "syntax/grammar.h"

namespace tf::syntax::grammar {

namespace {

char punct_char(const Token& t) { return static_cast<char>(t.text_offset); }

// `ch` as joint punctuation directly followed by `next`.
bool peek_joint_pair(const ParseStream& in, char ch, char next) {
    return in.peek_punct(ch) && in.peek().spacing == Spacing::Joint && is_punct(in.peek_nth(1), next);
}

bool peek_path_sep(const ParseStream& in) { return peek_joint_pair(in, ':', ':'); }

}  // namespace

bool is_punct(const Token* t, char ch) {
    return t && t->kind == TokenKind::Punct && punct_char(*t) == ch;
}

bool peek_single_colon(const ParseStream& in) {
    return in.peek_punct(':') && !peek_path_sep(in);
}

bool peek_single_eq(const ParseStream& in) {
    return in.peek_punct('=') && !peek_joint_pair(in, '=', '=') && !peek_joint_pair(in, '=', '>');
}

Cursor look_through_invisible(Cursor c) {
    for (;;) {
        if (c.eof() || c.token().kind != TokenKind::Open || c.token().delimiter != Delimiter::None) return c;
        Cursor after = c;
        after.bump();
        if (!after.eof()) return c;
        c = c.inside();
    }
}

namespace {

// The one tree at `in`, as a cursor that ends after it.
Cursor one_tree(const ParseStream& in) {
    Cursor c = in.cursor();
    Cursor after = c;
    after.bump();
    c.end = after.pos;
    return c;
}

}  // namespace

bool peek_lifetime_like(const ParseStream& in) {
    if (in.peek_lifetime()) return true;
    if (!peek_invisible(in)) return false;
    Cursor c = look_through_invisible(one_tree(in));
    if (c.eof() || c.token().kind != TokenKind::Punct || punct_char(c.token()) != '\'') return false;
    c.bump();
    if (c.eof() || c.token().kind != TokenKind::Ident) return false;
    c.bump();
    return c.eof();
}

bool peek_underscore(const ParseStream& in) {
    if (in.peek_punct('_')) return true;
    return in.peek_any_ident() && !in.peek().raw && in.peek_text() == "_";
}

void bump_lifetime(ParseStream& in) {
    if (peek_invisible(in)) {
        in.bump();
    } else {
        in.bump();
        in.bump();
    }
}

TokenRange take_range(const ParseStream& in, size_t begin) {
    return TokenRange::of(in.stream(), begin, in.position());
}

TokenRange take_token(ParseStream& in) {
    size_t begin = in.position();
    in.bump();
    return take_range(in, begin);
}

void skip_abi(ParseStream& in) {
    if (in.peek_literal()) {
        in.bump();
    } else if (peek_invisible(in)) {
        Cursor c = look_through_invisible(one_tree(in));
        if (c.eof() || c.token().kind != TokenKind::Literal) return;
        c.bump();
        if (c.eof()) in.bump();
    }
}

// --- attributes ------------------------------------------------------------

namespace {

// `::`? ident (`::` ident)*: the path view of an attribute. Leaves `in`
// after it; false when no path starts here.
bool parse_plain_meta_path(ParseStream& in, Path& path) {
    if (peek_path_sep(in)) {
        path.leading_colon = true;
        in.bump();
        in.bump();
    }
    for (;;) {
        if (!in.peek_any_ident()) return !path.segments.empty();
        Path::Segment seg;
        seg.name = in.peek().raw ? "r#" + std::string(in.peek_text()) : std::string(in.peek_text());
        in.bump();
        if (peek_path_sep(in) && is_punct(in.peek_nth(2), '<')) {
            seg.has_arguments = true;
            path.segments.push_back(std::move(seg));
            return true;  // generic arguments on an attribute path: left as is
        }
        path.segments.push_back(std::move(seg));
        if (!peek_path_sep(in)) return true;
        in.bump();
        in.bump();
    }
}

// The same, also through the invisible group of a `$path:path` fragment.
bool parse_meta_path(ParseStream& in, Path& path) {
    if (!peek_invisible(in)) return parse_plain_meta_path(in, path);
    ParseStream inner = in.enter_group();
    while (peek_invisible(inner) && inner.peek_nth(1) == nullptr) inner = inner.enter_group();
    Path p;
    if (!parse_plain_meta_path(inner, p) || !inner.is_empty()) return false;
    path = std::move(p);
    in.bump();
    return true;
}

// Fills the meta view of `attr` from the bracket contents `in`.
void parse_meta(ParseStream in, Attribute& attr) {
    // `$m:meta`: the contents are one invisible group.
    while (peek_invisible(in) && in.peek_nth(1) == nullptr) in = in.enter_group();
    if (peek_keyword(in, "unsafe") && in.peek_nth(1) && in.peek_nth(1)->kind == TokenKind::Open &&
        in.peek_nth(1)->delimiter == Delimiter::Parenthesis && in.peek_nth(2) == nullptr) {
        in.bump();
        attr.is_unsafe = true;
        in = in.enter_group();
        while (peek_invisible(in) && in.peek_nth(1) == nullptr) in = in.enter_group();
    }
    Path path;
    if (!parse_meta_path(in, path)) return;
    attr.path = std::move(path);
    if (in.is_empty()) {
        attr.form = AttrForm::Path;
    } else if (in.peek().kind == TokenKind::Open && in.peek().delimiter != Delimiter::None) {
        attr.form = AttrForm::List;
        attr.args = in.cursor();
    } else if (in.peek_punct('=')) {
        attr.form = AttrForm::NameValue;
        attr.args = in.cursor();
        attr.args.bump();
    }
}

bool peek_attr(const ParseStream& in, AttrStyle style) {
    if (!in.peek_punct('#')) return false;
    if (style == AttrStyle::Inner) {
        const Token* bang = in.peek_nth(1);
        const Token* group = in.peek_nth(2);
        return is_punct(bang, '!') && group && group->kind == TokenKind::Open &&
               group->delimiter == Delimiter::Bracket;
    }
    const Token* group = in.peek_nth(1);
    return group && group->kind == TokenKind::Open && group->delimiter == Delimiter::Bracket;
}

}  // namespace

Result<Attributes> parse_attrs(ParseStream& in, AttrStyle style) {
    Attributes attrs;
    while (peek_attr(in, style)) {
        Attribute attr;
        attr.style = style;
        size_t begin = in.position();
        in.bump();
        if (style == AttrStyle::Inner) in.bump();
        ParseStream contents = in.enter_group();
        in.bump();
        attr.tokens = take_range(in, begin);
        parse_meta(contents, attr);
        attrs.push_back(std::move(attr));
    }
    return attrs;
}

Status skip_outer_attrs(ParseStream& in) {
    while (peek_attr(in, AttrStyle::Outer)) {
        in.bump();
        in.bump();
    }
    return Unit{};
}

// --- visibility ------------------------------------------------------------

namespace {

// `pub`, `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`; also the
// old `crate` shorthand.
bool skip_visibility_tokens(ParseStream& in) {
    if (peek_keyword(in, "pub")) {
        in.bump();
        if (in.peek_group(Delimiter::Parenthesis)) {
            ParseStream inner = in.enter_group();
            bool restricted = false;
            if (peek_keyword(inner, "crate") || peek_keyword(inner, "self") || peek_keyword(inner, "super")) {
                inner.bump();
                restricted = inner.is_empty();
            } else if (peek_keyword(inner, "in")) {
                restricted = true;
            }
            if (restricted) in.bump();
        }
        return true;
    }
    // `crate fn` (an old nightly shorthand); `crate::path` is not one.
    const Token* next = in.peek_nth(1);
    if (peek_keyword(in, "crate") && next && next->kind == TokenKind::Ident) {
        in.bump();
        return true;
    }
    return false;
}

bool is_visibility_group(const ParseStream& in) {
    ParseStream inner = in.enter_group();
    while (peek_invisible(inner) && inner.peek_nth(1) == nullptr) inner = inner.enter_group();
    if (inner.is_empty()) return true;
    return skip_visibility_tokens(inner) && inner.is_empty();
}

}  // namespace

Result<Visibility> parse_visibility(ParseStream& in) {
    size_t begin = in.position();
    if (peek_invisible(in)) {
        if (is_visibility_group(in)) in.bump();
    } else {
        skip_visibility_tokens(in);
    }
    return take_range(in, begin);
}

// --- types, paths, bounds and generics ---------------------------------------
//
// These nest into each other without limit (`Box<dyn Fn() -> Box<...>>`), so
// they are walked with an explicit stack of steps instead of recursion: a
// step consumes what it can and pushes the steps that come next, the one
// to run first on top. Native stack use does not grow with the depth of the
// input in any build; the nesting bound counts one level per type, per
// generic argument that is not a type of its own, and per generic parameter
// list.

namespace {

// Identifiers that start a type other than a path.
bool peek_type_keyword(const ParseStream& in) {
    if (in.peek().raw) return false;
    std::string_view t = in.peek_text();
    return t == "dyn" || t == "impl" || t == "fn" || t == "unsafe" || t == "extern" || t == "for" || t == "_" ||
           t == "safe";
}

bool peek_path_segment_start(const ParseStream& in) { return in.peek_any_ident() || peek_invisible(in); }

bool peek_bound_start(const ParseStream& in) {
    if (in.is_empty()) return false;
    if (peek_keyword(in, "where")) return false;
    if (peek_lifetime_like(in) || in.peek_any_ident() || peek_invisible(in)) return true;
    if (in.peek_group(Delimiter::Parenthesis) || in.peek_group(Delimiter::Bracket)) return true;
    return in.peek_punct('?') || in.peek_punct('~') || in.peek_punct('!') || peek_path_sep(in) ||
           in.peek_punct('<');
}

bool peek_fn_pointer(const ParseStream& in) {
    return peek_keyword(in, "fn") || peek_keyword(in, "unsafe") || peek_keyword(in, "extern") ||
           (peek_keyword(in, "safe") && peek_keyword(in, "fn", 1));
}

// A literal or `-` literal (a const argument), consumed if present.
bool skip_literal_arg(ParseStream& in) {
    if (in.peek_literal()) {
        in.bump();
        return true;
    }
    if (in.peek_punct('-') && in.peek_nth(1) && in.peek_nth(1)->kind == TokenKind::Literal) {
        in.bump();
        in.bump();
        return true;
    }
    return false;
}

using Step = WalkStep;
using Field = WalkStep::Field;

Step step(Step::Kind kind) { return Step{kind}; }

// One walk over `in`, its steps on `depth.steps` above those of any walk
// that is still running.
class Walk {
public:
    Walk(ParseStream& in, Depth& depth) : in_(in), depth_(depth), base_(depth.steps.size()), level_(depth.level) {}

    Status run(Step first) {
        push(first);
        while (depth_.steps.size() > base_) {
            Step s = depth_.steps.back();
            depth_.steps.pop_back();
            if (auto r = run_step(s); !r) {
                depth_.steps.resize(base_);
                depth_.level = level_;
                return r;
            }
        }
        // The parameters of `for<..>` lists are kept until no walk runs.
        if (base_ == 0) depth_.scratch.params.clear();
        return Unit{};
    }

private:
    void push(Step s) { depth_.steps.push_back(s); }
    void push(Step::Kind k) { push(step(k)); }

    // Enters one level of nesting, which the Leave pushed here ends once
    // everything pushed after it has run.
    Status enter() {
        if (++depth_.level > kMaxNesting) return in_.error_here("nesting too deep");
        push(Step::Leave);
        return Unit{};
    }

    Status run_step(const Step& s);
    Status type();
    Status generic_arg();
    Status bound();
    Status bound_modifiers();
    Status generic_param(const Step& s);
    Status after_param_bounds(const Step& s);

    TokenRange& field(const Step& s) {
        GenericParam& p = s.generics->params[s.param];
        return s.field == Field::Bounds ? p.bounds : p.default_value;
    }
    // A `:` or `=` and what `next` takes after it, as the range `f` of the
    // parameter.
    void take_after_marker(const Step& s, Field f, Step::Kind next) {
        Step end = s;
        end.kind = Step::MarkerEnd;
        end.field = f;
        end.mark = static_cast<uint32_t>(in_.position());
        in_.bump();
        push(end);
        push(next);
    }

    ParseStream& in_;
    Depth& depth_;
    size_t base_;
    int level_;
};

Status Walk::run_step(const Step& s) {
    ParseStream& in = in_;
    switch (s.kind) {
        case Step::Leave:
            --depth_.level;
            return Unit{};

        case Step::Type: return type();

        case Step::TypeTail:
            // A trait object written without `dyn` (2015): `Trait + Send`.
            if (in.peek_punct('+')) {
                in.bump();
                push(Step::Bounds);
            }
            return Unit{};

        case Step::QualifiedAs:
            // <T as Trait>::Name, after T
            push(Step::QualifiedRest);
            if (peek_keyword(in, "as")) {
                in.bump();
                push(Step::TypePath);
            }
            return Unit{};

        case Step::QualifiedRest:
            if (!in.peek_punct('>')) return in.error_expected("`>`");
            in.bump();
            if (!peek_path_sep(in)) return in.error_expected("`::`");
            in.bump();
            in.bump();
            push(Step::TypeTail);
            push(Step::TypePath);
            return Unit{};

        case Step::ForThen:
            // After `for<..>` in a type: a fn pointer, or bounds.
            push(Step::TypeTail);
            push(peek_fn_pointer(in) ? Step::FnPointer : Step::Bounds);
            return Unit{};

        case Step::TypePath:
            // `::`? segment (`::` segment)*, segment: ident | $path, then
            // `::`? `<args>` or `(types) -> T`.
            if (peek_path_sep(in)) {
                in.bump();
                in.bump();
            }
            if (!peek_path_segment_start(in)) return in.error_expected("identifier");
            in.bump();
            push(Step::LaterSegments);
            push(Step::SegmentArgs);
            return Unit{};

        case Step::SegmentArgs:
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

        case Step::LaterSegments: {
            if (!peek_path_sep(in)) return Unit{};
            const Token* after = in.peek_nth(2);
            if (!after || !(after->kind == TokenKind::Ident ||
                            (after->kind == TokenKind::Open && after->delimiter == Delimiter::None))) {
                return Unit{};
            }
            in.bump();
            in.bump();
            in.bump();
            push(Step::LaterSegments);
            push(Step::SegmentArgs);
            return Unit{};
        }

        case Step::AfterPathType:
            // What may follow a path type: a macro's `!` and group, a `+`
            // bound list.
            if (in.peek_punct('!') && in.peek_nth(1) && in.peek_nth(1)->kind == TokenKind::Open) {
                in.bump();
                in.bump();
            }
            if (in.peek_punct('+')) {
                in.bump();
                push(Step::Bounds);
            }
            return Unit{};

        case Step::ReturnType:
            // `->` Type after a parameter list, when there is one.
            if (!peek_joint_pair(in, '-', '>')) return Unit{};
            in.bump();
            in.bump();
            push(Step::Type);
            return Unit{};

        case Step::GenericArgs:
            in.bump();  // `<`
            push(Step::GenericArg);
            return Unit{};

        case Step::GenericArg: return generic_arg();

        case Step::GenericArgSep:
            if (in.peek_punct(',')) {
                in.bump();
                push(Step::GenericArg);
                return Unit{};
            }
            if (in.peek_punct('>')) {
                push(Step::GenericArg);
                return Unit{};
            }
            return in.error_expected("`,` or `>`");

        case Step::Binding:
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

        case Step::ForLifetimes:
            // `for<'a, ...>`, at `for`; the parameters are not kept.
            in.bump();
            if (!in.peek_punct('<')) return in.error_expected("`<`");
            {
                Step params = step(Step::GenericParams);
                params.generics = &depth_.scratch;
                push(params);
            }
            return Unit{};

        case Step::Bounds:
            // `Bound + Bound + ...`, possibly empty.
            if (!peek_bound_start(in)) return Unit{};
            push(Step::BoundsNext);
            return bound();

        case Step::BoundsNext:
            if (!in.peek_punct('+')) return Unit{};
            in.bump();
            if (!peek_bound_start(in)) return Unit{};
            push(Step::BoundsNext);
            return bound();

        case Step::BoundModifiers: return bound_modifiers();

        case Step::FnPointer:
            // `fn` pointer after its `for<..>`: `unsafe`? (`extern` abi?)?
            // `fn` `(..)` (`->` T)?
            if (peek_keyword(in, "unsafe") || peek_keyword(in, "safe")) in.bump();
            if (peek_keyword(in, "extern")) {
                in.bump();
                skip_abi(in);
            }
            if (!peek_keyword(in, "fn")) return in.error_expected("`fn`");
            in.bump();
            if (!in.peek_group(Delimiter::Parenthesis)) return in.error_expected("`(`");
            in.bump();
            push(Step::ReturnType);
            return Unit{};

        case Step::ConstArg:
            // A const parameter's default: a literal, `-` literal, block or path.
            if (in.peek_group(Delimiter::Brace) || peek_invisible(in)) {
                in.bump();
            } else if (!skip_literal_arg(in)) {
                push(Step::TypePath);
            }
            return Unit{};

        case Step::GenericParams:
            // `<` (param (`,` param)* `,`?)? `>`
            if (!in.peek_punct('<')) return Unit{};
            if (auto r = enter(); !r) return r;
            s.generics->lt = take_token(in);
            {
                Step next = s;
                next.kind = Step::GenericParam;
                push(next);
            }
            return Unit{};

        case Step::GenericParam: return generic_param(s);

        case Step::ParamDefault: {
            // After a type or const parameter's bounds: `= default`?
            Step sep = s;
            sep.kind = Step::ParamSep;
            push(sep);
            if (peek_single_eq(in)) take_after_marker(s, Field::Default, s.const_param ? Step::ConstArg : Step::Type);
            return Unit{};
        }

        case Step::MarkerEnd:
            field(s) = take_range(in, s.mark);
            return Unit{};

        case Step::ParamSep: {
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
    }
    return Unit{};
}

Status Walk::type() {
    ParseStream& in = in_;
    if (auto r = enter(); !r) return r;
    // Reference and pointer prefixes iterate: `&&&&...u8` costs no level.
    for (;;) {
        if (in.peek_punct('&')) {
            in.bump();
            if (peek_lifetime_like(in)) bump_lifetime(in);
            if (peek_keyword(in, "mut")) in.bump();
        } else if (in.peek_punct('*')) {
            in.bump();
            if (!peek_keyword(in, "const") && !peek_keyword(in, "mut")) {
                return in.error_expected("`const` or `mut`");
            }
            in.bump();
        } else {
            break;
        }
    }
    if (in.is_empty()) return in.error_expected("type");
    const Token& t = in.peek();
    if (t.kind == TokenKind::Open && t.delimiter != Delimiter::Brace) {
        // (tuple), [slice; N], $t:ty
        in.bump();
        push(Step::TypeTail);
    } else if (in.peek_punct('!') || peek_underscore(in)) {
        in.bump();
        push(Step::TypeTail);
    } else if (in.peek_punct('<')) {
        // <T as Trait>::Name
        in.bump();
        push(Step::QualifiedAs);
        push(Step::Type);
    } else if (peek_keyword(in, "for") && is_punct(in.peek_nth(1), '<')) {
        push(Step::ForThen);
        push(Step::ForLifetimes);
    } else if (peek_fn_pointer(in)) {
        push(Step::TypeTail);
        push(Step::FnPointer);
    } else if ((peek_keyword(in, "impl") || peek_keyword(in, "dyn")) && in.peek_nth(1) &&
               !is_punct(in.peek_nth(1), ':') && !is_punct(in.peek_nth(1), '!')) {
        bool dyn = peek_keyword(in, "dyn");
        in.bump();
        if (dyn && in.peek_punct('*')) in.bump();  // `dyn* Trait`
        push(Step::TypeTail);
        push(Step::Bounds);
    } else if (peek_lifetime_like(in)) {
        // `'a + Trait`, a trait object written lifetime first.
        push(Step::TypeTail);
        push(Step::Bounds);
    } else if (peek_path_segment_start(in) || peek_path_sep(in)) {
        push(Step::AfterPathType);
        push(Step::TypePath);
    } else {
        return in.error_expected("type");
    }
    return Unit{};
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
        // nesting depth.
        if (auto r = enter(); !r) return r;
        in.bump();
        push(Step::Binding);
        push(Step::SegmentArgs);
    } else {
        push(Step::Type);
    }
    return Unit{};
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

// One parameter of a list, or its `>`.
Status Walk::generic_param(const Step& s) {
    ParseStream& in = in_;
    Generics& generics = *s.generics;
    if (in.peek_punct('>')) {
        generics.gt = take_token(in);
        return Unit{};
    }
    Step at = s;
    at.param = static_cast<uint32_t>(generics.params.size());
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

}  // namespace

Status skip_type_path(ParseStream& in, Depth& depth) { return Walk(in, depth).run(step(WalkStep::TypePath)); }
Status skip_type(ParseStream& in, Depth& depth) { return Walk(in, depth).run(step(WalkStep::Type)); }
Status skip_bounds(ParseStream& in, Depth& depth) { return Walk(in, depth).run(step(WalkStep::Bounds)); }
Status skip_generic_args(ParseStream& in, Depth& depth) {
    return Walk(in, depth).run(step(WalkStep::GenericArgs));
}

Result<Type> parse_type(ParseStream& in, Depth& depth) {
    size_t begin = in.position();
    if (auto s = skip_type(in, depth); !s) return s.error();
    return Type{take_range(in, begin)};
}

Status parse_generic_params(ParseStream& in, Depth& depth, Generics& generics) {
    WalkStep first = step(WalkStep::GenericParams);
    first.generics = &generics;
    return Walk(in, depth).run(first);
}

// `where` (predicate (`,` predicate)* `,`?)?
Status parse_where_clause(ParseStream& in, Depth& depth, Generics& generics) {
    if (!peek_keyword(in, "where")) return Unit{};
    WhereClause clause;
    clause.where_kw = take_token(in);
    size_t begin = in.position();
    for (;;) {
        if (in.is_empty() || in.peek_group(Delimiter::Brace) || in.peek_punct(';') || peek_single_eq(in)) break;
        if (peek_lifetime_like(in)) {
            bump_lifetime(in);
            if (!peek_single_colon(in)) return in.error_expected("`:`");
            in.bump();
            if (auto s = skip_bounds(in, depth); !s) return s.error();
        } else {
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
    clause.predicates = take_range(in, begin);
    generics.where_clause = std::move(clause);
    return Unit{};
}

}  // namespace tf::syntax::grammar
