// Items: functions, impl blocks and modules as structures, every other kind
// as its attributes and exact token range.
#include "syntax/parse.h"

#include <iterator>
#include <utility>

#include "syntax/grammar.h"

namespace tf::syntax {

using namespace grammar;

namespace {

bool peek_triple_dot(const ParseStream& in) { return in.peek_punct_seq("..."); }

// An invisible group holding nothing (at any depth).
bool peek_empty_invisible(const ParseStream& in) {
    if (!peek_invisible(in)) return false;
    ParseStream inner = in.enter_group();
    return inner.is_empty_looking_through_invisible();
}

// Skips empty invisible groups between items that are no visibility (an
// empty `$v:vis` comes right before its item): those at the end of a body
// or before an item fragment. They stand for nothing and are not kept.
void skip_empty_fragments(ParseStream& in) {
    while (peek_empty_invisible(in)) {
        const Token* next = in.peek_nth(1);
        if (next && !(next->kind == TokenKind::Open && next->delimiter == Delimiter::None)) return;
        in.bump();
    }
}

// Past the outer attributes at the head of `in`, without parsing them.
ParseStream past_outer_attrs(const ParseStream& in) {
    ParseStream f = in.fork();
    while (f.peek_punct('#')) {
        const Token* next = f.peek_nth(1);
        if (!next || next->kind != TokenKind::Open || next->delimiter != Delimiter::Bracket) break;
        f.bump();
        f.bump();
    }
    return f;
}

// An invisible group holding an item (`$i:item`), not a visibility, a
// macro path (`$p!(...)`) or nothing.
bool peek_item_fragment(const ParseStream& in) {
    if (!peek_invisible(in) || is_punct(in.peek_nth(1), '!')) return false;
    if (in.enter_group().is_empty_looking_through_invisible()) return false;
    ParseStream probe = in.fork();
    auto vis = parse_visibility(probe);
    return vis && probe.position() == in.position();
}

// The compiler lets outer attributes precede an item fragment and applies
// them to the item inside. They join the item's list ahead of its own, so
// selection and the rewriters see them, at depth 0 so that printing puts
// them back before the group; `groups` is the item's list of groups.
void wrap_fragment(Attributes outside, Attributes& attrs, std::vector<InvisibleGroup>& groups,
                   InvisibleGroup group) {
    for (Attribute& a : attrs) ++a.fragment_depth;
    attrs.insert(attrs.begin(), std::make_move_iterator(outside.begin()),
                 std::make_move_iterator(outside.end()));
    groups.insert(groups.begin(), std::move(group));
}

InvisibleGroup group_at(const ParseStream& in) { return InvisibleGroup{in.peek(), in.enter_group().end_span()}; }

// Scans to the `;` that ends the item at this nesting level, inclusive.
// Groups are single trees, so no `;` inside an initializer or a type can
// stop it early.
Status skip_to_semi(ParseStream& in) {
    while (!in.is_empty()) {
        bool semi = in.peek_punct(';');
        in.bump();
        if (semi) return Unit{};
    }
    return in.error_expected("`;`");
}

// --- function signatures ---------------------------------------------------

// Looking at qualifiers `const`? `async`? (`unsafe` | `safe`)? (`extern` abi?)?
// followed by `fn`.
bool peek_fn(const ParseStream& in) {
    ParseStream f = in.fork();
    if (peek_keyword(f, "const")) f.bump();
    if (peek_keyword(f, "async")) f.bump();
    if (peek_keyword(f, "unsafe") || peek_keyword(f, "safe")) f.bump();
    if (peek_keyword(f, "extern")) {
        f.bump();
        skip_abi(f);
    }
    return peek_keyword(f, "fn");
}

// The span-bearing parts of one parameter pattern, looked through
// invisible groups (`$p:pat`).
void classify_pat(Cursor pattern, Pat& pat) {
    Cursor c = look_through_invisible(pattern);
    auto is_kw = [&](std::string_view kw) {
        return !c.eof() && c.token().kind == TokenKind::Ident && !c.token().raw && c.text() == kw;
    };
    auto range = [&](Cursor from) { return TokenRange::between(from, c); };
    Cursor begin = c;
    if (!c.eof() && (is_kw("_") || is_punct(&c.token(), '_'))) {
        Cursor next = c;
        next.bump();
        if (next.eof()) {
            pat.kind = Pat::Kind::Wild;
            pat.ident = TokenRange::between(begin, next);
            return;
        }
    }
    if (is_kw("ref")) c.bump();
    Cursor mut = c;
    if (is_kw("mut")) c.bump();
    Cursor ident = c;
    if (c.eof() || c.token().kind != TokenKind::Ident) return;
    if (is_kw("true") || is_kw("false") || is_kw("self") || is_kw("Self") || is_kw("crate") || is_kw("super")) {
        return;
    }
    c.bump();
    Cursor subpat = c;
    if (!c.eof() && !is_punct(&c.token(), '@')) return;
    c.pos = c.end;
    pat.kind = Pat::Kind::Ident;
    pat.by_ref = TokenRange::between(begin, mut);
    pat.mutability = TokenRange::between(mut, ident);
    pat.ident = TokenRange::between(ident, subpat);
    pat.subpat = range(subpat);
}

// [`&` lifetime?] `mut`? `self` (`:` Type)?, where the parameter ends.
bool peek_receiver(const ParseStream& in) {
    ParseStream f = in.fork();
    if (f.peek_punct('&')) {
        f.bump();
        if (peek_lifetime_like(f)) bump_lifetime(f);
    }
    if (peek_keyword(f, "mut")) f.bump();
    if (!peek_keyword(f, "self")) return false;
    f.bump();
    return f.is_empty() || f.peek_punct(',') || peek_single_colon(f);
}

Result<Receiver> parse_receiver(ParseStream& in, Depth& depth, Attributes attrs) {
    Receiver r;
    r.attrs = std::move(attrs);
    size_t b = in.position();
    if (in.peek_punct('&')) {
        in.bump();
        if (peek_lifetime_like(in)) bump_lifetime(in);
    }
    r.reference = take_range(in, b);
    if (peek_keyword(in, "mut")) r.mutability = take_token(in);
    r.self_kw = take_token(in);
    if (peek_single_colon(in)) {
        r.colon = take_token(in);
        auto ty = parse_type(in, depth);
        if (!ty) return ty.error();
        r.ty = ty.take();
    }
    return r;
}

// A parameter pattern ends at the `:` before its type.
Status skip_param_pattern(ParseStream& in) {
    size_t begin = in.position();
    while (!in.is_empty() && !peek_single_colon(in) && !in.peek_punct(',')) {
        if (in.peek_punct(':')) {  // `::`
            in.bump();
        }
        in.bump();
    }
    if (in.position() == begin) return in.error_expected("pattern");
    if (!peek_single_colon(in)) return in.error_expected("`:`");
    return Unit{};
}

// `(` (param (`,` param)* `,`?)? `)`, a C variadic `...` last.
Status parse_fn_inputs(ParseStream& group, Depth& depth, Signature& sig) {
    bool first = true;
    while (!group.is_empty()) {
        if (!sig.variadic.empty()) {
            // Parameters after a C variadic: the compiler's parser takes
            // them (and rejects them later); they stay with the variadic
            // part, as written.
            while (!group.is_empty()) group.bump();
            sig.variadic.end = static_cast<uint32_t>(group.position());
            break;
        }
        size_t param_begin = group.position();
        auto attrs = parse_attrs(group, AttrStyle::Outer);
        if (!attrs) return attrs.error();
        FnArg arg;
        if (peek_triple_dot(group)) {
            for (int i = 0; i < 3; ++i) group.bump();
            if (group.peek_punct(',')) group.bump();
            sig.variadic = take_range(group, param_begin);
            continue;
        }
        if (first && peek_receiver(group)) {
            auto r = parse_receiver(group, depth, attrs.take());
            if (!r) return r.error();
            arg.arg = r.take();
        } else {
            PatType param;
            param.attrs = attrs.take();
            size_t pat_begin = group.position();
            if (auto s = skip_param_pattern(group); !s) return s.error();
            param.pat.tokens = take_range(group, pat_begin);
            classify_pat(param.pat.tokens.cursor(), param.pat);
            param.colon = take_token(group);
            if (peek_triple_dot(group)) {
                for (int i = 0; i < 3; ++i) group.bump();
                if (group.peek_punct(',')) group.bump();
                sig.variadic = take_range(group, param_begin);
                continue;
            }
            auto ty = parse_type(group, depth);
            if (!ty) return ty.error();
            param.ty = ty.take();
            arg.arg = std::move(param);
        }
        first = false;
        if (group.peek_punct(',')) {
            arg.trailing_comma = take_token(group);
        } else if (!group.is_empty()) {
            return group.error_expected("`,` or `)`");
        }
        sig.inputs.push_back(std::move(arg));
    }
    return Unit{};
}

// qualifiers `fn` name generics `(` inputs `)` (`->` Type)? where-clause?
Result<Signature> parse_signature(ParseStream& in, Depth& depth) {
    Signature sig;
    if (peek_keyword(in, "const")) sig.constness = take_token(in);
    if (peek_keyword(in, "async")) sig.asyncness = take_token(in);
    if (peek_keyword(in, "unsafe") || peek_keyword(in, "safe")) sig.unsafety = take_token(in);
    if (peek_keyword(in, "extern")) {
        size_t b = in.position();
        in.bump();
        skip_abi(in);
        sig.abi = take_range(in, b);
    }
    if (!peek_keyword(in, "fn")) return in.error_expected("`fn`");
    sig.fn_kw = take_token(in);
    if (!in.peek_any_ident()) return in.error_expected("identifier");
    sig.ident = take_token(in);
    if (auto s = parse_generic_params(in, depth, sig.generics); !s) return s.error();
    if (!in.peek_group(Delimiter::Parenthesis)) return in.error_expected("`(`");
    sig.paren = in.peek();
    ParseStream group = in.enter_group();
    sig.paren_close = group.end_span();
    if (auto s = parse_fn_inputs(group, depth, sig); !s) return s.error();
    in.bump();
    if (in.peek_punct_seq("->")) {
        size_t b = in.position();
        in.bump();
        in.bump();
        if (auto s = skip_type(in, depth); !s) return s.error();
        sig.output = take_range(in, b);
    }
    if (auto s = parse_where_clause(in, depth, sig.generics); !s) return s.error();
    return sig;
}

// A brace body (or a `$b:block` fragment); inner attributes at its head go
// to `attrs`.
Result<Block> parse_block(ParseStream& in, Attributes& attrs) {
    Block block;
    if (in.peek_group(Delimiter::None)) {
        // `$b:block`: kept whole, its own inner attributes stay inside.
        block.stmts = in.enter_group().cursor();
        block.group = take_token(in);
        return block;
    }
    if (!in.peek_group(Delimiter::Brace)) return in.error_expected("`{`");
    ParseStream body = in.enter_group();
    auto inner = parse_attrs(body, AttrStyle::Inner);
    if (!inner) return inner.error();
    for (auto& a : inner.value()) attrs.push_back(std::move(a));
    block.stmts = body.cursor();
    block.group = take_token(in);
    return block;
}

// --- items -----------------------------------------------------------------

// Items are parsed into their place (`out`) rather than returned: module
// nesting recurses through here, and a node on each level's stack frame
// would make every level cost kilobytes.
Status parse_item_into(ParseStream& in, Depth& depth, Item& out);

// An item the grammar does not model (nightly syntax): up to a `;` or a
// brace group (and a `;` right after one), whichever ends it first.
Status skip_raw_item(ParseStream& in) {
    while (!in.is_empty()) {
        if (in.peek_punct(';')) {
            in.bump();
            return Unit{};
        }
        if (in.peek_group(Delimiter::Brace)) {
            in.bump();
            if (in.peek_punct(';')) in.bump();
            return Unit{};
        }
        in.bump();
    }
    return Unit{};
}

// path `!` ident? group `;`?, the `;` required unless the group is braced.
bool peek_macro(const ParseStream& in) {
    ParseStream f = in.fork();
    if (peek_invisible(f)) {
        f.bump();
    } else {
        if (in.peek_punct(':') || in.peek_any_ident()) {
            // A plain path: `::`? ident (`::` ident)*.
            if (f.peek_punct_seq("::")) {
                f.bump();
                f.bump();
            }
            for (;;) {
                if (!f.peek_any_ident()) return false;
                f.bump();
                if (!f.peek_punct_seq("::")) break;
                f.bump();
                f.bump();
            }
        } else {
            return false;
        }
    }
    return f.peek_punct('!') && !f.peek_punct_seq("!=");
}

Status skip_macro(ParseStream& in) {
    while (!in.peek_punct('!')) in.bump();
    in.bump();
    if (in.peek_any_ident()) in.bump();  // macro_rules! name
    if (in.is_empty() || in.peek().kind != TokenKind::Open || in.peek().delimiter == Delimiter::None) {
        return in.error_expected("`(`, `[` or `{`");
    }
    bool braced = in.peek().delimiter == Delimiter::Brace;
    in.bump();
    if (in.peek_punct(';')) {
        in.bump();
    } else if (!braced) {
        return in.error_expected("`;`");
    }
    return Unit{};
}

// After `impl`: a `<` opens generic parameters unless it starts a
// qualified self type (`impl <T as Tr>::X {}`).
bool peek_impl_generics(const ParseStream& in) {
    if (!in.peek_punct('<')) return false;
    const Token* a = in.peek_nth(1);
    const Token* b = in.peek_nth(2);
    if (!a) return false;
    if (is_punct(a, '>') || is_punct(a, '#') || is_punct(a, '\'')) return true;
    if (a->kind == TokenKind::Open && a->delimiter == Delimiter::None) return true;
    if (a->kind == TokenKind::Ident) {
        if (!a->raw && in.stream().text(*a) == "const") return true;
        return is_punct(b, '>') || is_punct(b, ',') || is_punct(b, '=') ||
               (is_punct(b, ':') && !(b->spacing == Spacing::Joint && is_punct(in.peek_nth(3), ':')));
    }
    return false;
}

Status parse_impl_items(ParseStream& body, Depth& depth, ItemImpl& impl);

// `default`? `unsafe`? `impl` generics (`const`? `!`? Path `for`)? Type where { items }
Result<ItemImpl> parse_impl(ParseStream& in, Depth& depth, Attributes attrs) {
    ItemImpl impl;
    impl.attrs = std::move(attrs);
    if (peek_keyword(in, "default")) impl.defaultness = take_token(in);
    if (peek_keyword(in, "unsafe")) impl.unsafety = take_token(in);
    if (!peek_keyword(in, "impl")) return in.error_expected("`impl`");
    impl.impl_kw = take_token(in);
    if (peek_impl_generics(in)) {
        if (auto s = parse_generic_params(in, depth, impl.generics); !s) return s.error();
    }
    size_t trait_begin = in.position();
    if (peek_keyword(in, "const") && !is_punct(in.peek_nth(1), '{')) in.bump();
    if (in.peek_punct('!')) in.bump();
    if (auto s = skip_type(in, depth); !s) return s.error();
    if (peek_keyword(in, "for")) {
        in.bump();
        impl.trait_part = take_range(in, trait_begin);
        auto ty = parse_type(in, depth);
        if (!ty) return ty.error();
        impl.self_ty = ty.take();
    } else {
        // `impl const S` / `impl !S` without a trait: the compiler's parser
        // takes them (and rejects them later); the marker stays with the
        // self type, as written.
        impl.self_ty.tokens = take_range(in, trait_begin);
    }
    if (auto s = parse_where_clause(in, depth, impl.generics); !s) return s.error();
    if (!in.peek_group(Delimiter::Brace)) return in.error_expected("`{`");
    impl.brace = in.peek();
    ParseStream body = in.enter_group();
    impl.brace_close = body.end_span();
    auto inner = parse_attrs(body, AttrStyle::Inner);
    if (!inner) return inner.error();
    for (auto& a : inner.value()) impl.attrs.push_back(std::move(a));
    if (auto s = parse_impl_items(body, depth, impl); !s) return s.error();
    in.bump();
    return impl;
}

Status parse_impl_item_into(ParseStream& in, Depth& depth, ImplItem& out);

// A function's signature and body, the body's inner attributes joining
// `attrs`. False, with `in` past the `;`, for a function without a body:
// valid syntax that the compiler rejects later, which callers keep as
// written.
Result<bool> parse_fn_rest(ParseStream& in, Depth& depth, Attributes& attrs, Signature& sig, Block& block) {
    ParseStream f = in.fork();
    auto parsed = parse_signature(f, depth);
    if (!parsed) return parsed.error();
    if (f.peek_punct(';')) {
        f.bump();
        in.advance_to(f);
        return false;
    }
    auto body = parse_block(f, attrs);
    if (!body) return body.error();
    sig = parsed.take();
    block = body.take();
    in.advance_to(f);
    return true;
}

// outer-attrs vis `default`? (fn | const | type | macro)
[[gnu::noinline]] Result<ImplItem> parse_impl_member(ParseStream& in, Depth& depth) {
    size_t begin = in.position();
    auto attrs = parse_attrs(in, AttrStyle::Outer);
    if (!attrs) return attrs.error();
    size_t rest_begin = in.position();
    auto vis = parse_visibility(in);
    if (!vis) return vis.error();
    TokenRange defaultness;
    if (peek_keyword(in, "default") && in.peek_nth(1) && in.peek_nth(1)->kind == TokenKind::Ident) {
        defaultness = take_token(in);
    }
    if (peek_fn(in)) {
        ImplItemFn fn;
        fn.attrs = attrs.take();
        fn.vis = vis.take();
        fn.defaultness = defaultness;
        auto has_body = parse_fn_rest(in, depth, fn.attrs, fn.sig, fn.block);
        if (!has_body) return has_body.error();
        if (!*has_body) return ImplItem{RawItem{take_range(in, begin)}};
        return ImplItem{std::move(fn)};
    }
    ImplItemOther other;
    other.attrs = attrs.take();
    if (peek_keyword(in, "const")) {
        other.kind = ImplItemKind::Const;
        if (auto s = skip_to_semi(in); !s) return s.error();
    } else if (peek_keyword(in, "type")) {
        other.kind = ImplItemKind::Type;
        if (auto s = skip_to_semi(in); !s) return s.error();
    } else if (peek_macro(in)) {
        other.kind = ImplItemKind::Macro;
        if (auto s = skip_macro(in); !s) return s.error();
    } else {
        // Nightly delegation is kept as written; anything else is no item.
        if (!peek_keyword(in, "reuse")) return in.error_expected("item");
        if (auto s = skip_raw_item(in); !s) return s.error();
        return ImplItem{RawItem{take_range(in, begin)}};
    }
    other.rest = take_range(in, rest_begin);
    return ImplItem{std::move(other)};
}


// Items nest through module bodies and item fragments: the functions on
// that path keep small frames, the work that needs many locals done in
// helpers that return before the next level starts.

[[gnu::noinline]] Status too_deep(const ParseStream& in) { return NestingGuard::error_at(in); }

[[gnu::noinline]] bool at_item_fragment(const ParseStream& in) { return peek_item_fragment(past_outer_attrs(in)); }

// Outer attributes written before an item fragment.
[[gnu::noinline]] Status parse_outside_attrs(ParseStream& in, Attributes& outside) {
    auto parsed = parse_attrs(in, AttrStyle::Outer);
    if (!parsed) return parsed.error();
    outside = parsed.take();
    return Unit{};
}

// After the member inside an impl block's item fragment: a function is a
// method like any other, printed back inside its group; anything else is
// kept whole.
[[gnu::noinline]] void finish_impl_fragment(ParseStream& in, const ParseStream& inner, size_t begin,
                                            Attributes& outside, ImplItem& out) {
    if (auto* fn = node_if<ImplItemFn>(&out); fn && inner.is_empty_looking_through_invisible()) {
        wrap_fragment(std::move(outside), fn->attrs, fn->invisible_groups, group_at(in));
        in.bump();
        return;
    }
    in.bump();
    out = RawItem{take_range(in, begin)};
}

// An item fragment (`$i:item`) in an impl block, after any outer
// attributes written before it.
Status parse_impl_fragment_into(ParseStream& in, Depth& depth, ImplItem& out) {
    size_t begin = in.position();
    Attributes outside;
    if (auto s = parse_outside_attrs(in, outside); !s) return s;
    ParseStream inner = in.enter_group();
    if (auto s = parse_impl_item_into(inner, depth, out); !s) return s;
    finish_impl_fragment(in, inner, begin, outside, out);
    return Unit{};
}

[[gnu::noinline]] Status parse_impl_member_into(ParseStream& in, Depth& depth, ImplItem& out) {
    auto member = parse_impl_member(in, depth);
    if (!member) return member.error();
    out = member.take();
    return Unit{};
}

// A member of an impl block, or an item fragment holding one.
Status parse_impl_item_into(ParseStream& in, Depth& depth, ImplItem& out) {
    NestingGuard guard(depth, in);
    if (!guard.ok()) return too_deep(in);
    if (at_item_fragment(in)) return parse_impl_fragment_into(in, depth, out);
    return parse_impl_member_into(in, depth, out);
}

Status parse_impl_items(ParseStream& body, Depth& depth, ItemImpl& impl) {
    for (skip_empty_fragments(body); !body.is_empty(); skip_empty_fragments(body)) {
        impl.items.emplace_back(RawItem{});
        if (auto s = parse_impl_item_into(body, depth, impl.items.back()); !s) return s.error();
    }
    return Unit{};
}

// outer-attrs vis `unsafe`? `mod` ident (`;` | `{`), leaving `in` at the
// body, which parse_mod_body takes.
[[gnu::noinline]] Status parse_mod_head_into(ParseStream& in, Attributes& attrs, Visibility& vis, ItemMod& mod) {
    mod.attrs = std::move(attrs);
    mod.vis = std::move(vis);
    if (peek_keyword(in, "unsafe")) mod.unsafety = take_token(in);
    if (!peek_keyword(in, "mod")) return in.error_expected("`mod`");
    mod.mod_kw = take_token(in);
    if (!in.peek_any_ident()) return in.error_expected("identifier");
    mod.ident = take_token(in);
    if (in.peek_punct(';')) {
        mod.semi = take_token(in);
        return Unit{};
    }
    if (!in.peek_group(Delimiter::Brace)) return in.error_expected("`;` or `{`");
    mod.has_body = true;
    mod.brace = in.peek();
    return Unit{};
}

[[gnu::noinline]] Status parse_mod_inner_attrs(ParseStream& body, ItemMod& mod) {
    mod.brace_close = body.end_span();
    auto inner = parse_attrs(body, AttrStyle::Inner);
    if (!inner) return inner.error();
    for (auto& a : inner.value()) mod.attrs.push_back(std::move(a));
    return Unit{};
}

// `{` inner-attrs items `}`, at the brace.
Status parse_mod_body(ParseStream& in, Depth& depth, ItemMod& mod) {
    ParseStream body = in.enter_group();
    if (auto s = parse_mod_inner_attrs(body, mod); !s) return s;
    for (skip_empty_fragments(body); !body.is_empty(); skip_empty_fragments(body)) {
        mod.items.emplace_back();
        if (auto s = parse_item_into(body, depth, mod.items.back()); !s) return s;
    }
    in.bump();
    return Unit{};
}

// struct / union: name generics (`{..}` | `(..)` where? `;` | where? (`{..}` | `;`))
Status skip_struct_rest(ParseStream& in, Depth& depth) {
    in.bump();  // `struct` / `union`
    if (!in.peek_any_ident()) return in.error_expected("identifier");
    in.bump();
    Generics g;
    if (auto s = parse_generic_params(in, depth, g); !s) return s.error();
    if (in.peek_group(Delimiter::Parenthesis)) {
        in.bump();
        if (auto s = parse_where_clause(in, depth, g); !s) return s.error();
        return in.expect_punct_seq(";");
    }
    if (auto s = parse_where_clause(in, depth, g); !s) return s.error();
    if (in.peek_group(Delimiter::Brace)) {
        in.bump();
        return Unit{};
    }
    return in.expect_punct_seq(";");
}

// `enum` name generics where? `{..}`
Status skip_enum_rest(ParseStream& in, Depth& depth) {
    in.bump();
    if (!in.peek_any_ident()) return in.error_expected("identifier");
    in.bump();
    Generics g;
    if (auto s = parse_generic_params(in, depth, g); !s) return s.error();
    if (auto s = parse_where_clause(in, depth, g); !s) return s.error();
    if (!in.peek_group(Delimiter::Brace)) return in.error_expected("`{`");
    in.bump();
    return Unit{};
}

// `const`? `unsafe`? `auto`? `trait` name generics (`:` bounds)? where? `{..}`, or
// `trait` name generics `=` bounds where? `;` (an alias).
Status skip_trait_rest(ParseStream& in, Depth& depth, ItemKind& kind) {
    if (peek_keyword(in, "const")) in.bump();
    if (peek_keyword(in, "unsafe")) in.bump();
    if (peek_keyword(in, "auto")) in.bump();
    in.bump();  // `trait`
    if (!in.peek_any_ident()) return in.error_expected("identifier");
    in.bump();
    Generics g;
    if (auto s = parse_generic_params(in, depth, g); !s) return s.error();
    kind = ItemKind::Trait;
    if (peek_single_eq(in)) {
        kind = ItemKind::TraitAlias;
        in.bump();
        if (auto s = skip_bounds(in, depth); !s) return s.error();
        if (auto s = parse_where_clause(in, depth, g); !s) return s.error();
        return in.expect_punct_seq(";");
    }
    if (peek_single_colon(in)) {
        in.bump();
        if (auto s = skip_bounds(in, depth); !s) return s.error();
    }
    if (auto s = parse_where_clause(in, depth, g); !s) return s.error();
    if (!in.peek_group(Delimiter::Brace)) return in.error_expected("`{`");
    in.bump();
    return Unit{};
}

// Whether the item at `in` (after attributes and visibility) is one that
// `parse_item_at` knows; `kind` tells which of the printed-only kinds.
enum class Head { Fn, Impl, Mod, Other, Raw, Unknown };

Head classify(const ParseStream& in, ItemKind& kind) {
    auto kw = [&](std::string_view k, size_t n = 0) { return peek_keyword(in, k, n); };
    const Token* next = in.peek_nth(1);
    auto next_is_ident = [&] { return next && next->kind == TokenKind::Ident; };
    if (peek_fn(in)) return Head::Fn;
    {
        ParseStream f = in.fork();
        if (peek_keyword(f, "const")) f.bump();
        if (peek_keyword(f, "default")) f.bump();
        if (peek_keyword(f, "unsafe")) f.bump();
        if (peek_keyword(f, "impl")) return Head::Impl;
    }
    if (kw("mod") || (kw("unsafe") && kw("mod", 1))) return Head::Mod;
    kind = ItemKind::Trait;
    if (kw("const") && (kw("trait", 1) || (kw("unsafe", 1) && kw("trait", 2)))) return Head::Other;
    kind = ItemKind::Const;
    if (kw("const") && (next_is_ident() || (next && is_punct(next, '_')))) return Head::Other;
    if (kw("static")) {
        kind = ItemKind::Static;
        return Head::Other;
    }
    if (kw("use")) {
        kind = ItemKind::Use;
        return Head::Other;
    }
    if (kw("type")) {
        kind = ItemKind::Type;
        return Head::Other;
    }
    if (kw("struct")) {
        kind = ItemKind::Struct;
        return Head::Other;
    }
    if (kw("union") && next_is_ident()) {
        kind = ItemKind::Union;
        return Head::Other;
    }
    if (kw("enum")) {
        kind = ItemKind::Enum;
        return Head::Other;
    }
    if (kw("trait") || (kw("auto") && kw("trait", 1)) || (kw("unsafe") && kw("trait", 1)) ||
        (kw("unsafe") && kw("auto", 1) && kw("trait", 2))) {
        kind = ItemKind::Trait;
        return Head::Other;
    }
    if (kw("extern") && kw("crate", 1)) {
        kind = ItemKind::ExternCrate;
        return Head::Other;
    }
    {
        ParseStream f = in.fork();
        if (peek_keyword(f, "unsafe")) f.bump();
        if (peek_keyword(f, "extern")) {
            f.bump();
            skip_abi(f);
            if (f.peek_group(Delimiter::Brace)) {
                kind = ItemKind::ForeignMod;
                return Head::Other;
            }
        }
    }
    if (peek_macro(in)) {
        kind = ItemKind::Macro;
        return Head::Other;
    }
    // Nightly items the grammar keeps as written: `macro` 2.0 definitions,
    // delegation, and the like.
    if (kw("macro") && next_is_ident()) return Head::Raw;
    if ((kw("gen") && kw("fn", 1)) || (kw("async") && kw("gen", 1) && kw("fn", 2))) return Head::Raw;
    if (kw("reuse")) return Head::Raw;
    return Head::Unknown;
}

// fn: signature then body; a body-less one is kept raw.
[[gnu::noinline]] Status parse_fn_into(ParseStream& in, Depth& depth, Attributes& attrs, Visibility& vis,
                                       size_t begin, Item& out) {
    ItemFn fn;
    fn.attrs = std::move(attrs);
    fn.vis = std::move(vis);
    auto has_body = parse_fn_rest(in, depth, fn.attrs, fn.sig, fn.block);
    if (!has_body) return has_body.error();
    if (*has_body) {
        out.node = std::move(fn);
    } else {
        out.node = RawItem{take_range(in, begin)};
    }
    return Unit{};
}

// An impl block; one with a visibility or a leading `const` (which the
// compiler's parser takes and rejects later, or accepts on nightly) is kept
// raw with the extent of the impl block.
[[gnu::noinline]] Status parse_impl_into(ParseStream& in, Depth& depth, Attributes& attrs, Visibility& vis,
                                         size_t begin, Item& out) {
    bool raw = !vis.empty() || peek_keyword(in, "const");
    if (peek_keyword(in, "const")) in.bump();
    auto impl = parse_impl(in, depth, std::move(attrs));
    if (!impl) return impl.error();
    if (raw) {
        out.node = RawItem{take_range(in, begin)};
    } else {
        out.node = impl.take();
    }
    return Unit{};
}

[[gnu::noinline]] Status parse_other_into(ParseStream& in, Depth& depth, ItemKind kind, Attributes& attrs,
                                          size_t rest_begin, Item& out) {
    Status s = Unit{};
    switch (kind) {
        case ItemKind::Struct:
        case ItemKind::Union: s = skip_struct_rest(in, depth); break;
        case ItemKind::Enum: s = skip_enum_rest(in, depth); break;
        case ItemKind::Trait: s = skip_trait_rest(in, depth, kind); break;
        case ItemKind::ForeignMod:
            while (!in.peek_group(Delimiter::Brace)) in.bump();
            in.bump();
            break;
        case ItemKind::Macro: s = skip_macro(in); break;
        default: s = skip_to_semi(in); break;
    }
    if (!s) return s.error();
    ItemOther& other = out.node.emplace<ItemOther>();
    other.kind = kind;
    other.attrs = std::move(attrs);
    other.rest = take_range(in, rest_begin);
    return Unit{};
}

// outer-attrs vis item-kind..., but for a module's body: `module` is then
// the module whose body is at `in`.
[[gnu::noinline]] Status parse_item_body_into(ParseStream& in, Depth& depth, Item& out, ItemMod*& module) {
    size_t begin = in.position();
    Attributes attrs;
    {
        auto parsed = parse_attrs(in, AttrStyle::Outer);
        if (!parsed) return parsed.error();
        attrs = parsed.take();
    }
    size_t rest_begin = in.position();
    Visibility vis;
    {
        auto parsed = parse_visibility(in);
        if (!parsed) return parsed.error();
        vis = parsed.take();
    }
    if (in.is_empty()) return in.error_expected("item");
    ItemKind kind = ItemKind::Const;
    switch (classify(in, kind)) {
        case Head::Fn: return parse_fn_into(in, depth, attrs, vis, begin, out);
        case Head::Impl: return parse_impl_into(in, depth, attrs, vis, begin, out);
        case Head::Mod: {
            ItemMod& mod = *out.node.emplace<Box<ItemMod>>();
            if (auto s = parse_mod_head_into(in, attrs, vis, mod); !s) return s;
            if (mod.has_body) module = &mod;
            return Unit{};
        }
        case Head::Raw:
            if (auto s = skip_raw_item(in); !s) return s.error();
            out.node = RawItem{take_range(in, begin)};
            out.invisible_groups.clear();
            return Unit{};
        case Head::Unknown: return in.error_expected("item");
        case Head::Other: break;
    }
    return parse_other_into(in, depth, kind, attrs, rest_begin, out);
}

// After the item inside an item fragment: the group ends with it, and
// the attributes written before the group join the item's.
[[gnu::noinline]] Status finish_item_fragment(ParseStream& in, const ParseStream& inner, size_t begin,
                                              Attributes& outside, Item& out) {
    if (auto end = inner.expect_end(); !end) return end.error();
    InvisibleGroup group = group_at(in);
    in.bump();
    Attributes* attrs = attrs_of(out);
    if (attrs == nullptr) {
        // A raw item has no attribute list: with attributes before it, it
        // is kept whole, attributes and group together.
        if (outside.empty()) {
            out.invisible_groups.insert(out.invisible_groups.begin(), std::move(group));
        } else {
            out.node = RawItem{take_range(in, begin)};
            out.invisible_groups.clear();
        }
        return Unit{};
    }
    wrap_fragment(std::move(outside), *attrs, out.invisible_groups, std::move(group));
    return Unit{};
}

// An invisible group holding a whole item (`$i:item`), after any outer
// attributes written before it.
Status parse_item_fragment_into(ParseStream& in, Depth& depth, Item& out) {
    size_t begin = in.position();
    Attributes outside;
    if (auto s = parse_outside_attrs(in, outside); !s) return s;
    ParseStream inner = in.enter_group();
    if (auto s = parse_item_into(inner, depth, out); !s) return s;
    return finish_item_fragment(in, inner, begin, outside, out);
}

Status parse_item_into(ParseStream& in, Depth& depth, Item& out) {
    NestingGuard guard(depth, in);
    if (!guard.ok()) return too_deep(in);
    if (at_item_fragment(in)) return parse_item_fragment_into(in, depth, out);
    ItemMod* module = nullptr;
    if (auto s = parse_item_body_into(in, depth, out, module); !s || module == nullptr) return s;
    return parse_mod_body(in, depth, *module);
}

Result<Item> parse_item_at(ParseStream& in, Depth& depth) {
    Item item{RawItem{}};
    if (auto s = parse_item_into(in, depth, item); !s) return s.error();
    return item;
}

}  // namespace

Result<Attributes> parse_inner_attrs(ParseStream& input) { return parse_attrs(input, AttrStyle::Inner); }
Result<Attributes> parse_outer_attrs(ParseStream& input) { return parse_attrs(input, AttrStyle::Outer); }

Result<Item> parse_item(ParseStream& input) {
    Depth depth;
    return parse_item_at(input, depth);
}

Result<Item> parse_single_item(const TokenStream& stream, const Context& context) {
    ParseStream in(stream, context);
    auto item = parse_item(in);
    if (!item) return item;
    if (auto end = in.expect_end(); !end) return end.error();
    return item;
}

Result<ItemMod> parse_single_module(const TokenStream& stream, const Context& context) {
    ParseStream in(stream, context);
    {
        ParseStream f = in.fork();
        // Look into a last `$i:item` group, past attributes written before
        // it; a visibility group is not one.
        for (;;) {
            ParseStream group = past_outer_attrs(f);
            if (group.peek_nth(1) != nullptr || !peek_item_fragment(group)) break;
            f = group.enter_group();
        }
        auto attrs = parse_attrs(f, AttrStyle::Outer);
        if (!attrs) return attrs.error();
        auto vis = parse_visibility(f);
        if (!vis) return vis.error();
        if (peek_keyword(f, "unsafe")) f.bump();
        if (!peek_keyword(f, "mod")) return f.error_expected("`mod`");
    }
    auto item = parse_item(in);
    if (!item) return item.error();
    if (auto end = in.expect_end(); !end) return end.error();
    auto* mod = node_if<ItemMod>(&item.value());
    if (!mod) return in.error_expected("`mod`");
    return std::move(*mod);
}

Result<File> parse_file(const TokenStream& stream, const Context& context) {
    ParseStream in(stream, context);
    File file;
    auto inner = parse_attrs(in, AttrStyle::Inner);
    if (!inner) return inner.error();
    file.inner_attrs = inner.take();
    for (skip_empty_fragments(in); !in.is_empty(); skip_empty_fragments(in)) {
        auto item = parse_item(in);
        if (!item) return item.error();
        file.items.push_back(item.take());
    }
    return file;
}

const Attributes* attrs_of(const Item& item) {
    return visit_node(
        [](const auto& node) -> const Attributes* {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, RawItem>) {
                return nullptr;
            } else {
                return &node.attrs;
            }
        },
        item.node);
}

Attributes* attrs_of(Item& item) { return const_cast<Attributes*>(attrs_of(std::as_const(item))); }

}  // namespace tf::syntax
