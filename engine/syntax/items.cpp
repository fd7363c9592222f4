// Items: functions, impl blocks and modules as structures, every other kind
// as its attributes and exact token range; and items printed back.
#include "syntax/items.h"

#include <utility>

#include "syntax/item_grammar.h"

namespace tf::syntax {

using namespace grammar;

namespace {

// Items are parsed into their place (`out`) rather than returned: module
// nesting recurses through here, and a node on each level's stack frame
// would make every level cost kilobytes. The functions on that path (here
// and in fragments.cpp) keep small frames, the work that needs many locals
// done in helpers that return before the next level starts.
Status parse_item_into(ParseStream& in, Depth& depth, Item& out);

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
        // A raw placeholder: a default Item would allocate a function node
        // only to replace it.
        mod.items.push_back(Item{RawItem{}});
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

void print_mod_head(const ItemMod& item, size_t depth, TokenStream& out) {
    print_outer_from(item.attrs, depth, out);
    append(out, item.vis);
    append(out, item.unsafety);
    append(out, item.mod_kw);
    append(out, item.ident);
}

void print_mod(const ItemMod& item, size_t depth, TokenStream& out);

// A module and the modules inside it, walked with an explicit stack: each
// entry is a module whose body is open, and the fragment groups around it.
void print_mod(const ItemMod& root, size_t root_depth, TokenStream& out) {
    struct Open {
        const ItemMod* mod;
        const Item* item;  // the item holding `mod`, for its groups; null for the root
        PodVector<size_t> groups;
        size_t brace;
        size_t next;
    };
    std::vector<Open> stack;
    auto enter = [&](const ItemMod& mod, size_t depth, const Item* item, PodVector<size_t> groups) {
        print_mod_head(mod, depth, out);
        if (!mod.has_body) {
            append(out, mod.semi);
            return;
        }
        size_t brace = open_like(mod.brace, out);
        print_inner_attrs(mod.attrs, out);
        stack.push_back(Open{&mod, item, std::move(groups), brace, 0});
    };
    enter(root, root_depth, nullptr, {});
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next == top.mod->items.size()) {
            close_like(top.brace, top.mod->brace, top.mod->brace_close, out);
            if (top.item) close_wrapped(top.item->invisible_groups, top.groups, out);
            stack.pop_back();
            continue;
        }
        const Item& member = top.mod->items[top.next++];
        const ItemMod* nested = node_if<ItemMod>(&member);
        if (nested == nullptr || !nested->has_body) {
            print(member, out);  // no module body inside: no deeper walk
            continue;
        }
        PodVector<size_t> groups = open_wrapped(member.invisible_groups, &nested->attrs, out);
        enter(*nested, member.invisible_groups.size(), &member, std::move(groups));
    }
}

}  // namespace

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

void print(const ItemMod& item, TokenStream& out) { print_mod(item, 0, out); }

void print(const Item& item, TokenStream& out) {
    size_t depth = item.invisible_groups.size();
    const Attributes* attrs = attrs_of(item);
    print_wrapped(item.invisible_groups, attrs, out, [&] {
        visit_node(
            [&](const auto& node) {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, ItemFn>) {
                    print_fn(node, depth, out);
                } else if constexpr (std::is_same_v<T, ItemImpl>) {
                    print_impl(node, depth, out);
                } else if constexpr (std::is_same_v<T, ItemMod>) {
                    print_mod(node, depth, out);
                } else if constexpr (std::is_same_v<T, ItemOther>) {
                    print_outer_from(node.attrs, depth, out);
                    append(out, node.rest);
                } else {
                    print(node, out);
                }
            },
            item.node);
    });
}

void print(const RawItem& item, TokenStream& out) { append(out, item.tokens); }

size_t print_until_members(const ItemMod& item, TokenStream& out) {
    print_mod_head(item, 0, out);
    size_t open = open_like(item.brace, out);
    print_inner_attrs(item.attrs, out);
    return open;
}

void print_members_close(const ItemMod& item, size_t open, TokenStream& out) {
    close_like(open, item.brace, item.brace_close, out);
}

}  // namespace tf::syntax
