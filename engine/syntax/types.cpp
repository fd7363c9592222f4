// Types: references and pointers, tuples and slices, qualified paths, fn
// pointers, trait objects; kept as the token range they span.
#include "syntax/types.h"

#include "syntax/walk.h"

namespace tf::syntax::grammar {

namespace {

bool peek_fn_pointer(const ParseStream& in) {
    return peek_keyword(in, "fn") || peek_keyword(in, "unsafe") || peek_keyword(in, "extern") ||
           (peek_keyword(in, "safe") && peek_keyword(in, "fn", 1));
}

}  // namespace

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
        return type_path(step(Step::TypePath));  // the step that would run next
    } else {
        return in.error_expected("type");
    }
    return Unit{};
}

Status Walk::type_tail(const Step& s) {
    ParseStream& in = in_;
    // A trait object written without `dyn` (2015): `Trait + Send`.
    if (in.peek_punct('+')) {
        in.bump();
        push(Step::Bounds);
    }
    return Unit{};
}

Status Walk::qualified_as(const Step& s) {
    ParseStream& in = in_;
    // <T as Trait>::Name, after T
    push(Step::QualifiedRest);
    if (peek_keyword(in, "as")) {
        in.bump();
        push(Step::TypePath);
    }
    return Unit{};
}

Status Walk::qualified_rest(const Step& s) {
    ParseStream& in = in_;
    if (!in.peek_punct('>')) return in.error_expected("`>`");
    in.bump();
    if (!peek_path_sep(in)) return in.error_expected("`::`");
    in.bump();
    in.bump();
    push(Step::TypeTail);
    push(Step::TypePath);
    return Unit{};
}

Status Walk::for_then(const Step& s) {
    ParseStream& in = in_;
    // After `for<..>` in a type: a fn pointer, or bounds.
    push(Step::TypeTail);
    push(peek_fn_pointer(in) ? Step::FnPointer : Step::Bounds);
    return Unit{};
}

Status Walk::after_path_type(const Step& s) {
    ParseStream& in = in_;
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
}

Status Walk::return_type(const Step& s) {
    ParseStream& in = in_;
    // `->` Type after a parameter list, when there is one.
    if (!peek_joint_pair(in, '-', '>')) return Unit{};
    in.bump();
    in.bump();
    push(Step::Type);
    return Unit{};
}

Status Walk::fn_pointer(const Step& s) {
    ParseStream& in = in_;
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
}

namespace {

// The commonest type, one name after any `&` / `*` prefixes (`u32`,
// `&'a mut T`), taken the way the walk would take it without starting one;
// false, with `in` untouched, for anything else.
bool skip_plain_type(ParseStream& in, const Depth& depth) {
    if (depth.level >= kMaxNesting) return false;
    ParseStream f = in.fork();
    for (;;) {
        if (f.peek_punct('&')) {
            f.bump();
            if (peek_lifetime_like(f)) bump_lifetime(f);
            if (peek_keyword(f, "mut")) f.bump();
        } else if (f.peek_punct('*')) {
            f.bump();
            if (!peek_keyword(f, "const") && !peek_keyword(f, "mut")) return false;
            f.bump();
        } else {
            break;
        }
    }
    if (!f.peek_any_ident()) return false;
    if (!f.peek().raw) {
        std::string_view t = f.peek_text();
        if (t == "dyn" || t == "impl" || t == "fn" || t == "unsafe" || t == "extern" || t == "for" || t == "_" ||
            t == "safe") {
            return false;
        }
    }
    f.bump();
    if (f.peek_punct('<') || peek_path_sep(f) || f.peek_group(Delimiter::Parenthesis) || f.peek_punct('!') ||
        f.peek_punct('+')) {
        return false;
    }
    in.advance_to(f);
    return true;
}

}  // namespace

Status skip_type(ParseStream& in, Depth& depth) {
    if (skip_plain_type(in, depth)) return Unit{};
    return Walk(in, depth).run(step(WalkStep::Type));
}

Result<Type> parse_type(ParseStream& in, Depth& depth) {
    size_t begin = in.position();
    if (auto s = skip_type(in, depth); !s) return s.error();
    return Type{take_range(in, begin)};
}

}  // namespace tf::syntax::grammar

namespace tf::syntax {

void print(const Type& type, TokenStream& out) { append(out, type.tokens); }

}  // namespace tf::syntax
