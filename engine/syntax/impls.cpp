// Impl blocks: header, members (methods, associated items, macros, item
// fragments), and their printing.
#include "syntax/impls.h"

#include "syntax/item_grammar.h"

namespace tf::syntax {

using namespace grammar;

namespace {

// After `impl`: a `<` opens generic parameters unless it starts a
// qualified self type (`impl <T as Tr>::X {}`).
bool peek_impl_generics(const ParseStream& in) {
    // Decided on at most three tokens after the `<`. `impl<T: Tr>` has `T` then a lone `:`, so it
    // opens parameters; in `impl <T as Tr>::X` the token after `T` is `as`, so the `<` is left for
    // the self type.
    if (!in.peek_punct('<')) return false;
    const Token* a = in.peek_nth(1);
    const Token* b = in.peek_nth(2);
    if (!a) return false;
    if (is_punct(a, '>') || is_punct(a, '#') || is_punct(a, '\'')) return true;
    if (a->is_invisible_group()) return true;
    if (a->kind == TokenKind::Ident) {
        if (!a->raw && in.stream().text(*a) == "const") return true;
        // The `:` must not be half of `::`: `<T: A>` declares a parameter, while `<a::B>::C`
        // starts a qualified type. A missing second token matches nothing here and gives false.
        return is_punct(b, '>') || is_punct(b, ',') || is_punct(b, '=') ||
               (is_punct(b, ':') && !(b->spacing == Spacing::Joint && is_punct(in.peek_nth(3), ':')));
    }
    return false;
}

Status parse_impl_items(ParseStream& body, Depth& depth, ItemImpl& impl);

// Declared ahead because fragments recurse: parse_impl_fragment_into calls this for the group's
// contents, and this calls it back for a fragment inside a fragment.
Status parse_impl_item_into(ParseStream& in, Depth& depth, ImplItem& out);

// outer-attrs vis `default`? (fn | const | type | macro)
[[gnu::noinline]] Result<ImplItem> parse_impl_member(ParseStream& in, Depth& depth) {
    // Two starting points: `begin` includes the attributes and serves members kept raw,
    // `rest_begin` excludes them and serves members whose attributes are kept as a list. Mixing
    // them up would print attributes twice or lose them.
    size_t begin = in.position();
    auto attrs = parse_attrs(in, AttrStyle::Outer);
    if (!attrs) return attrs.error();
    size_t rest_begin = in.position();
    auto vis = parse_visibility(in);
    if (!vis) return vis.error();
    TokenRange defaultness;
    // `default` is a modifier only with an identifier after it, as in `default fn`; in
    // `default!()` it stays in place as the macro's name.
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
        // Without a body the half-filled node is dropped and the whole member, attributes
        // included, is kept as a token range.
        if (!*has_body) return ImplItem{RawItem{take_range(in, begin)}};
        return ImplItem{std::move(fn)};
    }
    // Visibility and `default` get no fields of their own here: for `#[a] pub const X: u8 = 1;`
    // the list holds `#[a]` and `rest` starts at `pub`.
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

// After the member inside an impl block's item fragment: a function is a
// method like any other, printed back inside its group; anything else is
// kept whole.
[[gnu::noinline]] void finish_impl_fragment(ParseStream& in, const ParseStream& inner, size_t begin,
                                            Attributes& outside, ImplItem& out) {
    // A function counts only if nothing follows it in the group, since the single bump below
    // passes the entire group and leftover tokens would vanish from the output.
    if (auto* fn = node_if<ImplItemFn>(&out); fn && inner.is_empty_looking_through_invisible()) {
        // group_at reads the token `in` stands on, so it has to run before the bump. For `#[a] $i`
        // holding `#[b] fn f() {}`, `#[a]` ends up at depth 0 and `#[b]` at depth 1. Nested
        // fragments are wrapped from the inside out, which leaves `groups` outermost first.
        wrap_fragment(std::move(outside), fn->attrs, fn->invisible_groups, group_at(in));
        in.bump();
        return;
    }
    in.bump();
    // The range from `begin` already covers the outside attributes and the group, so `outside` is
    // not needed and the parsed node is replaced.
    out = RawItem{take_range(in, begin)};
}

// An item fragment (`$i:item`) in an impl block, after any outer
// attributes written before it.
Status parse_impl_fragment_into(ParseStream& in, Depth& depth, ImplItem& out) {
    size_t begin = in.position();
    Attributes outside;
    if (auto s = parse_outside_attrs(in, outside); !s) return s;
    // `in` stays on the group while `inner` is read; finish_impl_fragment moves it past.
    ParseStream inner = in.enter_group();
    if (auto s = parse_impl_item_into(inner, depth, out); !s) return s;
    finish_impl_fragment(in, inner, begin, outside, out);
    return Unit{};
}

// Kept out of line so that the large Result and ImplItem locals do not enlarge the frames that
// recurse through nested fragments.
[[gnu::noinline]] Status parse_impl_member_into(ParseStream& in, Depth& depth, ImplItem& out) {
    auto member = parse_impl_member(in, depth);
    if (!member) return member.error();
    out = member.take();
    return Unit{};
}

// A member of an impl block, or an item fragment holding one.
Status parse_impl_item_into(ParseStream& in, Depth& depth, ImplItem& out) {
    // Every fragment layer takes a level as well as the member itself; the guard gives it back on
    // each return, errors included.
    NestingGuard guard(depth, in);
    if (!guard.ok()) return too_deep(in);
    if (at_item_fragment(in)) return parse_impl_fragment_into(in, depth, out);
    return parse_impl_member_into(in, depth, out);
}

Status parse_impl_items(ParseStream& body, Depth& depth, ItemImpl& impl) {
    // Empty groups are skipped before each emptiness test, so trailing ones do not start a member.
    // One directly before a member survives, as it may be that member's empty visibility.
    for (skip_empty_fragments(body); !body.is_empty(); skip_empty_fragments(body)) {
        // The placeholder is filled in place. The reference stays valid because the callee sees
        // only this element and never grows the list.
        impl.items.emplace_back(RawItem{});
        if (auto s = parse_impl_item_into(body, depth, impl.items.back()); !s) return s.error();
    }
    return Unit{};
}

// The body of an impl block or module: its brace group, inner attributes
// first, then the members.
template <class Member>
void print_members(const Token& brace, Span close, const Attributes& attrs, const std::vector<Member>& members,
                   TokenStream& out) {
    size_t open = open_like(brace, out);
    print_inner_attrs(attrs, out);
    for (const Member& member : members) print(member, out);
    close_like(open, brace, close, out);
}

// `depth` selects the outer attributes by fragment depth: 0 prints them all, a higher value leaves
// out those that belong before an enclosing group.
void print_impl_head(const ItemImpl& item, size_t depth, TokenStream& out) {
    print_outer_from(item.attrs, depth, out);
    append(out, item.defaultness);
    append(out, item.unsafety);
    append(out, item.impl_kw);
    print_generic_params(item.generics, out);
    append(out, item.trait_part);
    print(item.self_ty, out);
    print_where_clause(item.generics, out);
}

}  // namespace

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
    // Only skipped, because whether this is the trait or the self type is unknown until `for` is
    // seen or not. `impl !Send for S` gives a trait part of `!Send for` and self type `S`; `impl
    // S` gives an empty trait part.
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
    // Inner attributes share the list with the outer ones; their style is what later sends them to
    // the head of the body.
    for (auto& a : inner.value()) impl.attrs.push_back(std::move(a));
    if (auto s = parse_impl_items(body, depth, impl); !s) return s.error();
    in.bump();
    return impl;
}

void print_impl(const ItemImpl& item, size_t depth, TokenStream& out) {
    print_impl_head(item, depth, out);
    print_members(item.brace, item.brace_close, item.attrs, item.items, out);
}

void print(const ImplItem& item, TokenStream& out) {
    visit_node(
        [&](const auto& node) {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, ImplItemFn>) {
                print_wrapped(node.invisible_groups, &node.attrs, out, [&] {
                    // Just the attributes inside all the groups; those at a smaller depth go
                    // before the opening of a group.
                    print_outer_from(node.attrs, node.invisible_groups.size(), out);
                    append(out, node.vis);
                    append(out, node.defaultness);
                    print(node.sig, out);
                    print_body(node.block, &node.attrs, out);
                });
            } else if constexpr (std::is_same_v<T, ImplItemOther>) {
                print_attrs(node.attrs, out);
                append(out, node.rest);
            } else {
                print(node, out);
            }
        },
        item);
}

void print(const ItemImpl& item, TokenStream& out) { print_impl(item, 0, out); }

// Together with print_members_close this splits print_impl at depth 0: the caller prints members
// into the same `out` in between, then passes the returned index back with the same item.
size_t print_until_members(const ItemImpl& item, TokenStream& out) {
    print_impl_head(item, 0, out);
    size_t open = open_like(item.brace, out);
    print_inner_attrs(item.attrs, out);
    return open;
}

void print_members_close(const ItemImpl& item, size_t open, TokenStream& out) {
    close_like(open, item.brace, item.brace_close, out);
}

}  // namespace tf::syntax
