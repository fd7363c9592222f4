// Tokens from `macro_rules!` fragments arrive in invisible groups (written
// here as `__open ... __close`): each is accepted where its fragment kind is
// valid, the node views look through it, and printing keeps it.
#include <gtest/gtest.h>

#include "grammar_fixture.h"

namespace tf::syntax {
namespace {

using grammar_test::Fixture;
using grammar_test::same_tokens;
using grammar_test::text;

// Whether the range is one tree, an invisible group.
bool is_invisible_group(TokenRange r) {
    // The empty check comes first because the next two tests read the first token. The opening
    // delimiter must be an invisible one, so a range starting with `(` or `{` gives false.
    if (r.empty() || r[0].kind != TokenKind::Open || r[0].delimiter != Delimiter::None) return false;
    // One bump steps over the whole tree, from the opening token to its matching close, so
    // reaching the end means nothing follows the group. `__open pub __close` passes with its three
    // tokens, while `__open x __close @ y` would leave `@ y` behind and fail.
    Cursor c = r.cursor();
    c.bump();
    return c.eof();
}

// Each source goes through parse and print, and the result is compared with the lexed stream token
// by token, including spans and handles. A printer that dropped a group, or rebuilt it with new
// spans, would fail even if the visible text still matched.
TEST(GrammarFragments, EveryFragmentKindRoundTrips) {
    const char* cases[] = {
        "__open __close fn f() {}",                                  // empty $v:vis
        "__open pub(crate) __close fn f() {}",                       // $v:vis
        "__open __open pub __close __close fn f() {}",               // forwarded twice
        "fn f(x: __open Vec<u8> __close) -> __open u8 __close {}",   // $t:ty
        "fn f(__open mut x __close: u8, __open (a, b) __close: (u8, u8)) {}",  // $p:pat
        "fn f() __open { #![a] x } __close",                         // $b:block
        "fn f<__open 'a __close: __open 'b __close, 'b>(x: &__open 'a __close u8) {}",  // $l:lifetime
        "const X: [u8; __open 3 __close] = __open 1 + 2 __close;",   // $e:expr
        "fn f() -> Foo<__open 3 __close, { __open N __close }> {}",  // const arguments
        "extern __open \"C\" __close fn f() {}",                     // $l:literal ABI
        "impl __open a::Tr __close for __open S __close {}",         // $path:path, $t:ty
        "#[__open a::b __close] fn f() {}",                          // $path:path attribute
        "#[__open inline(always) __close] fn f() {}",                // $m:meta
        "#[__open a::b __close(x)] fn f() {}",
        "fn f<T: __open Tr __close + __open 'a __close>() where T: __open Tr __close {}",
        "__open #[a] fn f() {} __close",                             // $i:item
        "mod m { __open fn f() {} __close __open struct S; __close }",
        "impl S { __open fn f(&self) {} __close __open const C: u8 = 1; __close }",
        "__open m __close!(x);",
        "#[a] __open fn f() {} __close",                             // attributes before $i:item
        "#[a] #[b] __open #[c] __open #[d] fn f() {} __close __close",
        "mod m { #[a] __open fn f() {} __close #[b] __open struct S; __close }",
        "mod m { #[a] __open fn f(); __close #[b] __open #[c] __open m!(); __close __close }",
        "#[a] __open mod m { #[b] __open impl S {} __close } __close",
        "impl S { #[a] __open fn f(&self) {} __close #[b] __open const C: u8 = 1; __close }",
        "impl S { #[a] __open #[b] __open #[c] fn f(&self) {} __close __close }",
        "struct S<T>(__open T __close);",
    };
    // A source that does not parse is reported by the fixture's `item`, which then hands back an
    // empty raw item, so the loop carries on with the remaining cases.
    for (const char* source : cases) {
        Fixture fx;
        const Item& item = fx.item(source);
        EXPECT_TRUE(same_tokens(to_tokens(item), fx.stream())) << source;
    }
}

// Empty groups that are no visibility stand for nothing between items.
TEST(GrammarFragments, EmptyGroupsBetweenItems) {
    // `members` counts the items that the parser must produce inside the module or impl block. An
    // empty group must neither add a member nor stop the parse, and when it stands directly before
    // an item it is taken as that item's visibility.
    struct Case {
        const char* source;
        size_t members;
    };
    // In the second case three groups stand side by side: an empty one, one holding `fn f() {}`,
    // and one holding only another empty group. Only the middle one yields an item, so the count
    // is 1.
    const Case cases[] = {
        {"mod m { __open fn f() {} __close __open __close }", 1},
        {"mod m { __open __close __open fn f() {} __close __open __open __close __close }", 1},
        {"mod m { __open __close fn f() {} }", 1},  // an empty `$v:vis`
        {"impl S { __open __close __open fn f(&self) {} __close __open __close }", 1},
        {"impl S { __open __close fn f(&self) {} }", 1},
        {"mod m { __open __close }", 0},
    };
    for (const Case& c : cases) {
        Fixture fx;
        const Item& item = fx.item(c.source);
        // Sources that are not modules are read as impl blocks in the other branch, so a new case
        // has to be one of these two kinds.
        if (auto* m = syntax::node_if<ItemMod>(&item)) {
            EXPECT_EQ(m->items.size(), c.members) << c.source;
        } else {
            EXPECT_EQ(syntax::node_of<ItemImpl>(item).items.size(), c.members) << c.source;
        }
    }
    // The same rule at file level, through `parse_file`: the leading empty group is the function's
    // visibility and the trailing one is skipped, leaving one item.
    Fixture fx;
    TokenStream s = fx.lex("__open __close fn f() {} __open __close");
    auto file = parse_file(s, fx.context());
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file.value().items.size(), 1u);
}

TEST(GrammarFragments, VisibilityGroups) {
    struct Case {
        const char* source;
        // The count includes the group's own two delimiters, so an empty visibility is 2 tokens
        // and `pub` is 3. For `pub(in a::b)` it is 2 delimiters plus `pub`, `(`, `in`, `a`, two
        // colons, `b` and `)`, which makes 10.
        size_t vis_tokens;
    };
    const Case cases[] = {
        {"__open __close fn f() {}", 2},
        {"__open pub __close fn f() {}", 3},
        {"__open pub(in a::b) __close fn f() {}", 10},
        {"__open __close mod m {}", 2},
    };
    for (const Case& c : cases) {
        Fixture fx;
        const Item& item = fx.item(c.source);
        // Stays null for an item that is neither a function nor a module, and the assertion below
        // then ends the test before the pointer is read.
        const Visibility* vis = nullptr;
        if (auto* f = syntax::node_if<ItemFn>(&item)) vis = &f->vis;
        if (auto* m = syntax::node_if<ItemMod>(&item)) vis = &m->vis;
        ASSERT_NE(vis, nullptr) << c.source;
        EXPECT_TRUE(is_invisible_group(*vis)) << c.source;
        EXPECT_EQ(vis->size(), c.vis_tokens) << c.source;
        // The group belongs to the visibility alone. If it were also recorded as a group around
        // the item, the same tokens would have two owners.
        EXPECT_TRUE(item.invisible_groups.empty()) << c.source;
    }
}

// A group has to be the whole pattern for its contents to decide the kind. `__open x __close @ y`
// has tokens after the group, so it is `Other` although the group holds a plain name.
TEST(GrammarFragments, PatternGroupsAreClassifiedByTheirContents) {
    struct Case {
        const char* pattern;
        Pat::Kind kind;
        // For `Other` patterns this and `mutability` are placeholders that are never compared.
        // `ref y` expects an empty `mutability`, since `ref` is not reported there.
        const char* ident;
        const char* mutability;
    };
    const Case cases[] = {
        {"__open x __close", Pat::Kind::Ident, "x", ""},
        {"__open mut x __close", Pat::Kind::Ident, "x", "mut"},
        {"__open __open ref y __close __close", Pat::Kind::Ident, "y", ""},
        {"__open _ __close", Pat::Kind::Wild, "_", ""},
        {"__open (a, b) __close", Pat::Kind::Other, "", ""},
        {"__open x __close @ y", Pat::Kind::Other, "", ""},
    };
    for (const Case& c : cases) {
        Fixture fx;
        std::string source = std::string("fn f(") + c.pattern + ": u8) {}";
        const Item& item = fx.item(source);
        const auto& p = (syntax::node_of<ItemFn>(item).sig.inputs[0].arg).get<PatType>();
        EXPECT_EQ(p.pat.kind, c.kind) << c.pattern;
        // The kind comes from inside the group, yet the pattern's token range still starts at the
        // group's opening delimiter, which is what lets printing reproduce it.
        EXPECT_EQ(p.pat.tokens[0].delimiter, Delimiter::None) << c.pattern;
        if (c.kind == Pat::Kind::Other) continue;
        EXPECT_EQ(text(p.pat.ident), c.ident) << c.pattern;
        EXPECT_EQ(text(p.pat.mutability), c.mutability) << c.pattern;
    }
}

// These nodes hold the group itself in their range: a lifetime parameter's name, a parameter's
// type and a function's body. The body's range is therefore the invisible group and not the braces
// within it.
TEST(GrammarFragments, BlockLifetimeAndPathGroups) {
    Fixture fx;
    const Item& item = fx.item("fn f<__open 'a __close>(x: __open u8 __close) __open { x } __close");
    const ItemFn& f = syntax::node_of<ItemFn>(item);
    EXPECT_EQ(f.sig.generics.params[0].kind, GenericParam::Kind::Lifetime);
    EXPECT_TRUE(is_invisible_group(f.sig.generics.params[0].name));
    EXPECT_TRUE(is_invisible_group(f.sig.inputs[0].arg.get<PatType>().ty.tokens));
    EXPECT_TRUE(is_invisible_group(f.block.group));

    Fixture attr;
    // Two ways a group can sit in an attribute: around the path only, with the arguments following
    // outside it, and around the path, `=` and value together. Both must give the same view as
    // ungrouped text.
    const Item& with_attr = attr.item("#[__open a::for_target_feature __close(\"x\")] #[__open doc = \"y\" __close] fn f() {}");
    const Attributes& attrs = syntax::node_of<ItemFn>(with_attr).attrs;
    ASSERT_EQ(attrs.size(), 2u);
    ASSERT_EQ(attrs[0].path.segments.size(), 2u);
    EXPECT_EQ(attrs[0].path.segments[1].name, "for_target_feature");
    EXPECT_EQ(attrs[0].form, AttrForm::List);
    EXPECT_EQ(attrs[0].args.token().delimiter, Delimiter::Parenthesis);
    EXPECT_EQ(attrs[1].form, AttrForm::NameValue);
    EXPECT_EQ(attrs[1].path.segments[0].name, "doc");
    // The value is the literal with its quotes, without the `=` before it or the close of the
    // group after it.
    EXPECT_EQ(attrs[1].args.text(), "\"y\"");

    Fixture impl;
    const Item& i = impl.item("impl<T> __open a::Tr<T> __close for __open S<T> __close {}");
    const ItemImpl& ii = syntax::node_of<ItemImpl>(i);
    // The trait part runs up to and including `for`. Its 10 tokens are the opening delimiter, the
    // seven of `a::Tr<T>` (each colon counts as one), the closing delimiter and `for`.
    EXPECT_EQ(ii.trait_part.size(), 1 + 7 + 1 + 1);  // group, `for`
    EXPECT_TRUE(is_invisible_group(ii.self_ty.tokens));
}

// Tokens as words, invisible groups written as the fixture reads them.
std::string marked(const TokenStream& s) { return test_support::words_of(s, /*mark_invisible=*/true); }

// `#[a] $i`: the compiler applies `a` to the item in the fragment, so it
// joins that item's attributes (ahead of those inside the group) while
// printing keeps it before the group, even once an attribute is removed.
TEST(GrammarFragments, AttributesBeforeAnItemGroupJoinItsItem) {
    // Each case is checked three ways: the order of the merged attribute list, the node printed
    // without its groups, and the whole item printed after its first attribute is erased.
    struct Case {
        const char* source;
        const char* names;        // the item's outer attributes, in order
        const char* node_alone;   // the node printed without its groups ("": not printable alone)
        const char* without_first;  // the item printed after dropping the first attribute
    };
    const Case cases[] = {
        {"#[a] __open fn f() {} __close", "a", "# [ a ] fn f ( ) { }", "__open fn f ( ) { } __close"},
        {"#[a] #[b] __open #[c] __open #[d] struct S; __close __close", "a b c d",
         "",  // kept as attributes and tokens: no node printer
         "# [ b ] __open # [ c ] __open # [ d ] struct S ; __close __close"},
        {"#[a] __open __open #[b] mod m {} __close __close", "a b", "# [ a ] # [ b ] mod m { }",
         "__open __open # [ b ] mod m { } __close __close"},
        {"#[a] __open impl S { #![i] } __close", "a", "# [ a ] impl S { # ! [ i ] }",
         "__open impl S { # ! [ i ] } __close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Fixture fx;
        // A copy, because the fixture returns a const reference and the attribute list is edited
        // below.
        Item item = fx.item(c.source);
        Attributes* attrs = attrs_of(item);
        ASSERT_NE(attrs, nullptr);
        std::string names;
        for (const Attribute& a : *attrs) {
            // Inner attributes share this list, so they are filtered out: the impl with `#![i]` is
            // expected to give just `a`.
            if (a.style != AttrStyle::Outer) continue;
            names += (names.empty() ? "" : " ") + a.path.segments[0].name;
        }
        EXPECT_EQ(names, c.names);
        visit_node(
            [&](const auto& node) {
                using T = std::decay_t<decltype(node)>;
                // The discarded branch of `if constexpr` is not instantiated in a generic lambda,
                // so node types without a printer of their own still compile here. `decay_t`
                // strips the const and the reference first, otherwise neither comparison would
                // match.
                if constexpr (!std::is_same_v<T, RawItem> && !std::is_same_v<T, ItemOther>) {
                    EXPECT_EQ(marked(to_tokens(node)), c.node_alone);
                }
            },
            item.node);
        // `attrs` points into `item`, so the erase shows in the next print. With `a` gone from `a
        // b c d`, `b` must stay ahead of the outer group and `c` between the two groups, so the
        // position of each group has to follow the attributes that remain.
        attrs->erase(attrs->begin());
        EXPECT_EQ(marked(to_tokens(item)), c.without_first);
    }

    // In an impl block the same holds for a method.
    Fixture fx;
    const Item& im = fx.item("impl S { #[a] __open #[b] fn f(&self) {} __close }");
    // Here the groups travel with the method node itself, so the copy can be edited and wrapped in
    // a new `ImplItem`, and the group is still printed.
    ImplItemFn method = syntax::node_of<ImplItemFn>(syntax::node_of<ItemImpl>(im).items.at(0));
    ASSERT_EQ(method.attrs.size(), 2u);
    EXPECT_EQ(method.attrs[0].path.segments[0].name, "a");
    method.attrs.erase(method.attrs.begin());
    EXPECT_EQ(marked(to_tokens(ImplItem{method})), "__open # [ b ] fn f ( & self ) { } __close");

    // A raw item has no attribute list: attributes and group stay one range.
    Fixture raw;
    // A function with no body is kept as a raw item within a module, which makes it a handy source
    // for this case.
    const Item& r = raw.item("mod m { #[a] __open fn f(); __close }");
    const ItemMod& m = syntax::node_of<ItemMod>(r);
    ASSERT_EQ(m.items.size(), 1u);
    EXPECT_TRUE(m.items[0].node.get_if<RawItem>() != nullptr);
    EXPECT_TRUE(m.items[0].invisible_groups.empty());

    // At file level, and as the module handed to the specializer.
    Fixture file;
    // An attribute ahead of a group must not be split off as something separate: two attributed
    // groups give exactly two items.
    TokenStream s = file.lex("#[a] __open fn f() {} __close #[b] __open struct S; __close");
    auto parsed = parse_file(s, file.context());
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed.value().items.size(), 2u);
    Fixture single;
    // `a` stands before the outer group and `b` between the two, and both end up on the module
    // although `pub mod` is two groups deep.
    TokenStream ms = single.lex("#[a] __open #[b] __open pub mod m { fn f() {} } __close __close");
    auto module = parse_single_module(ms, single.context());
    ASSERT_TRUE(module) << module.error().message;
    EXPECT_EQ(module.value().attrs.size(), 2u);
}

// Groups around a module member are recorded on the `Item`, one entry per nesting level, and not
// on the function node inside it. That is why printing the item and printing its node give
// different first tokens.
TEST(GrammarFragments, ItemGroupsWrapTheirNode) {
    Fixture fx;
    const Item& m = fx.item("mod m { __open __open #[a] fn f() {} __close __close __open struct S; __close }");
    const ItemMod& mod = syntax::node_of<ItemMod>(m);
    ASSERT_EQ(mod.items.size(), 2u);
    EXPECT_TRUE(syntax::holds<ItemFn>(mod.items[0]));
    EXPECT_EQ(mod.items[0].invisible_groups.size(), 2u);
    EXPECT_EQ(syntax::node_of<ItemFn>(mod.items[0]).attrs.size(), 1u);
    EXPECT_EQ(mod.items[1].node.get<ItemOther>().kind, ItemKind::Struct);
    // The node alone prints without its groups.
    EXPECT_EQ(to_tokens(syntax::node_of<ItemFn>(mod.items[0]))[0].kind, TokenKind::Punct);
    EXPECT_EQ(to_tokens(mod.items[0])[0].delimiter, Delimiter::None);

    Fixture ix;
    const Item& im = ix.item("impl S { __open fn f(&self) {} __close __open type T = u8; __close }");
    const ItemImpl& impl = syntax::node_of<ItemImpl>(im);
    ASSERT_EQ(impl.items.size(), 2u);
    const auto* method = syntax::node_if<ImplItemFn>(&impl.items[0]);
    ASSERT_NE(method, nullptr);
    // For an impl member the list is on the method node, unlike a module member, where the
    // enclosing `Item` holds it.
    EXPECT_EQ(method->invisible_groups.size(), 1u);
    EXPECT_TRUE(method->sig.inputs[0].arg.get_if<Receiver>() != nullptr);
    // The associated type is kept as a raw item, so its group has no separate record and is part
    // of the raw range.
    EXPECT_TRUE(impl.items[1].get_if<RawItem>() != nullptr);

    Fixture single;
    TokenStream s = single.lex("__open #[a] pub mod m { fn f() {} } __close");
    auto r = parse_single_module(s, single.context());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value().items.size(), 1u);
    Fixture not_mod;
    TokenStream s2 = not_mod.lex("__open #[a] pub fn f() {} __close");
    auto r2 = parse_single_module(s2, not_mod.context());
    // Has to be an assertion that ends the test, because the lines below read the error, which
    // exists only when the parse failed.
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().message, "expected `mod`");
    // The error points inside the group, at the token found where `mod` was needed, after `#[a]`
    // and `pub` have been accepted, and not at the group's opening delimiter.
    EXPECT_EQ(not_mod.where(r2.error().start), not_mod.at("fn"));
}

}  // namespace
}  // namespace tf::syntax
