// The item grammar: the node views that the rewriters read (signatures,
// receivers, parameter patterns, generics, attributes, impl blocks,
// modules), the kinds and extents of the other items, round trips, and the
// diagnostics whose placement matters.
#include <gtest/gtest.h>

#include "grammar_fixture.h"

namespace tf::syntax {
namespace {

using grammar_test::Fixture;
using grammar_test::same_tokens;
using grammar_test::text;
using grammar_test::text_of;

// The result refers into `item` and copies nothing, so the item has to stay alive while the view
// is read.
const ItemFn& as_fn(const Item& item) { return syntax::node_of<ItemFn>(item); }

// Rust text as the token printer shows it, for comparisons.
std::string N(std::string_view source) {
    // An empty string stands for an absent part: tables write "" in a column and the comparison
    // then expects a node field that prints as nothing.
    if (source.empty()) return "";
    SourceMap map;
    auto lexed = lex(source, map, map.add_file("expected.rs"));
    // A lexing failure comes back as text instead of stopping the test, so a mistyped expectation
    // shows up as a mismatch that quotes its own source.
    if (!lexed) return "cannot lex: " + std::string(source);
    // Both sides of a comparison end up in the printer's spacing, so tables may space Rust as they
    // like: `Box < Self >` here matches a parameter written `Box<Self>`.
    return to_text(lexed.value());
}

// Parses each source and prints the node again, comparing tokens and not text. The sources favour
// parts that the tree stores away from their place in the source: inner attributes, for instance,
// sit in the item's attribute list but have to come out again just after the opening brace.
TEST(GrammarItems, EveryItemPrintsBackToItsTokens) {
    const char* cases[] = {
        "#[inline] pub(crate) const async unsafe extern \"C\" fn f<'a, T: Clone>(x: &'a T, ...) -> u8 where T: 'a { 0 }",
        "fn f(&mut self, #[a] _: u8, (a, b): (u8, u8)) { #![allow(unused)] #![deny(x)] let y = 1; }",
        "impl<T: ?Sized> Tr for S<T> where T: Copy { #![allow(x)] const C: u8 = 1; type A = u8; m!(); fn f() {} }",
        "pub(in crate::a) unsafe mod m { #![doc = \"x\"] mod n { struct S; } fn g() {} }",
        "mod m;",
        "struct S<const N: usize = { 3 }>(u8) where u8: Copy;",
        "enum E<T> where T: Tr<A = u8> { A = 1, B(T) }",
        "macro_rules! m { ($x:expr) => { $x }; }",
        "type A<T> where T: X = impl Iterator<Item = <T as Tr>::B> + Send;",
        "trait T: for<'a> Fn(&'a u8) -> u8 + 'static where Self: Sized { fn f(&self); }",
        "const _: fn() -> [u8; 2] = || [1, 2];",
        "unsafe extern \"C\" { safe fn f(); }",
        "use std::{a::*, b as c};",
        "impl<T> !Send for S<T> {}",
        "fn f(a: Box<'a + Tr>, b: &'a (dyn* Tr + 'a)) -> impl 'a + Tr {}",
    };
    for (const char* source : cases) {
        // Each case has its own fixture, so `fx.stream()` below is the stream of the item parsed
        // in this round.
        Fixture fx;
        Item item = fx.item(source);
        EXPECT_TRUE(same_tokens(to_tokens(item), fx.stream())) << source;
    }
}

// Checks that each part of a signature lands in its own field, and what those fields hold when the
// part is not written.
TEST(GrammarItems, SignatureParts) {
    Fixture fx;
    const ItemFn& f = as_fn(fx.item(
        "pub const async unsafe extern \"C\" fn name<T>(a: u8, ...) -> Option<T> where T: Copy { a }"));
    EXPECT_EQ(text(f.vis), N("pub"));
    EXPECT_EQ(text(f.sig.constness), N("const"));
    EXPECT_EQ(text(f.sig.asyncness), N("async"));
    EXPECT_EQ(text(f.sig.unsafety), N("unsafe"));
    EXPECT_EQ(text(f.sig.abi), N("extern \"C\""));
    EXPECT_EQ(text(f.sig.ident), N("name"));
    // The source has two entries between the parentheses, but `...` goes to `variadic`, so only
    // `a: u8` counts as an input.
    ASSERT_EQ(f.sig.inputs.size(), 1u);
    EXPECT_EQ(text(f.sig.variadic), N("..."));
    // The arrow belongs to the output range, so a rewriter that replaces the return type has to
    // write `->` too.
    EXPECT_EQ(text(f.sig.output), N("-> Option<T>"));
    ASSERT_TRUE(f.sig.generics.where_clause);
    // The predicates start after the keyword; `where` itself is held in a separate field.
    EXPECT_EQ(text(f.sig.generics.where_clause->predicates), N("T : Copy"));
    EXPECT_EQ(text_of(f.block), N("{ a }"));
    EXPECT_EQ(f.sig.paren.delimiter, Delimiter::Parenthesis);
    // The closing parenthesis has a place of its own, apart from the opening one. The searched
    // text begins with `)`, so its start is the position wanted.
    EXPECT_EQ(fx.where(f.sig.paren_close), fx.at(") ->"));

    // The other extreme: an ABI without a string, a variadic with a name, and no return type.
    // Absent token parts are empty ranges, while a missing where clause tests false.
    Fixture bare;
    const ItemFn& g = as_fn(bare.item("extern fn g(args: ...) {}"));
    EXPECT_EQ(text(g.sig.abi), N("extern"));
    EXPECT_TRUE(g.sig.inputs.empty());
    EXPECT_EQ(text(g.sig.variadic), N("args: ..."));
    EXPECT_TRUE(g.sig.output.empty());
    EXPECT_FALSE(g.sig.generics.where_clause);

    // Parameters after the variadic stay with it (the compiler rejects
    // them after parsing).
    Fixture late;
    const Item& h = late.item("extern \"C\" fn h(a: u8, ..., b: u8,) {}");
    // Only the parameter before the dots is an input; `b: u8` is not, although it is written like
    // one.
    EXPECT_EQ(syntax::node_of<ItemFn>(h).sig.inputs.size(), 1u);
    EXPECT_EQ(text(syntax::node_of<ItemFn>(h).sig.variadic), N("..., b: u8,"));
    // Since the late parameters are kept inside `variadic`, down to the last comma, printing loses
    // nothing.
    EXPECT_TRUE(same_tokens(to_tokens(h), late.stream()));
}

// Covers the ways to write `self` and shows how each splits into fields. The `mut` of `&mut self`
// and the `mut` of `mut self` land in the same `mutability` field; only `reference` tells the two
// apart.
TEST(GrammarItems, ReceiverForms) {
    struct Case {
        const char* param;
        // Holds the lifetime as well as the ampersand, so `&'a mut self` gives `&'a` here and
        // `mut` in the next column.
        const char* reference;
        const char* mutability;
        const char* colon;
        const char* type;
        size_t attrs;
    };
    const Case cases[] = {
        {"self", "", "", "", "", 0},
        {"mut self", "", "mut", "", "", 0},
        {"&self", "&", "", "", "", 0},
        {"&mut self", "&", "mut", "", "", 0},
        {"&'a self", "&'a", "", "", "", 0},
        {"&'a mut self", "&'a", "mut", "", "", 0},
        {"self: Box<Self>", "", "", ":", "Box < Self >", 0},
        {"mut self: Pin<&mut Self>", "", "mut", ":", "Pin<&mut Self>", 0},
        {"#[a] #[b] &self", "&", "", "", "", 2},
    };
    for (const Case& c : cases) {
        Fixture fx;
        // The second parameter gives the receiver a trailing comma to check and shows that an
        // ordinary parameter after it is still parsed as a typed one.
        std::string source = std::string("fn f(") + c.param + ", x: u8) {}";
        const ItemFn& f = as_fn(fx.item(source));
        ASSERT_EQ(f.sig.inputs.size(), 2u) << c.param;
        const auto* r = f.sig.inputs[0].arg.get_if<Receiver>();
        ASSERT_NE(r, nullptr) << c.param;
        EXPECT_EQ(text(r->reference), N(c.reference)) << c.param;
        EXPECT_EQ(text(r->mutability), N(c.mutability)) << c.param;
        EXPECT_EQ(text(r->self_kw), N("self")) << c.param;
        EXPECT_EQ(text(r->colon), N(c.colon)) << c.param;
        // `ty` is set only for the `self: Type` forms, so it has to be tested before its tokens
        // are read; shorthand such as `&self` leaves it null.
        EXPECT_EQ(r->ty ? text(r->ty->tokens) : "", N(c.type)) << c.param;
        EXPECT_EQ(r->attrs.size(), c.attrs) << c.param;
        EXPECT_EQ(text(f.sig.inputs[0].trailing_comma), N(","));
        EXPECT_TRUE(f.sig.inputs[1].arg.get_if<PatType>() != nullptr) << c.param;
    }
    // `self` only counts as a receiver in first place and alone.
    Fixture fx;
    // The parameter starts with the token `self`, but `::` follows, which makes it a path pattern
    // with a type. Looking at the first token alone would take it for a receiver.
    const ItemFn& f = as_fn(fx.item("fn f(self::A(x): u8) {}"));
    EXPECT_TRUE(f.sig.inputs[0].arg.get_if<PatType>() != nullptr);
}

// Sorts parameter patterns into three kinds. A plain binding is taken apart into its pieces, `_`
// is a kind of its own, and anything that destructures or matches a value is `Other`, for which
// only the tokens as a whole are checked.
TEST(GrammarItems, ParameterPatternKinds) {
    struct Case {
        const char* pattern;
        Pat::Kind kind;
        const char* by_ref;
        const char* mutability;
        // For the wildcard this holds `_` itself, so the field is filled for both `Ident` and
        // `Wild`.
        const char* ident;
        // Includes the `@`, so `x @ Some(_)` splits into `x` and `@ Some(_)`.
        const char* subpat;
    };
    // Close calls decide the kind: `true` looks like a name but is a literal, `a::B(x)` starts
    // with a name but goes on as a path, and `mut` alone has no name to bind. All three are
    // `Other`, while `r#type` is an ordinary name.
    const Case cases[] = {
        {"x", Pat::Kind::Ident, "", "", "x", ""},
        {"mut x", Pat::Kind::Ident, "", "mut", "x", ""},
        {"ref x", Pat::Kind::Ident, "ref", "", "x", ""},
        {"ref mut x", Pat::Kind::Ident, "ref", "mut", "x", ""},
        {"x @ Some(_)", Pat::Kind::Ident, "", "", "x", "@ Some (_)"},
        {"mut x @ 1..=9", Pat::Kind::Ident, "", "mut", "x", "@ 1 ..= 9"},
        {"r#type", Pat::Kind::Ident, "", "", "r#type", ""},
        {"_", Pat::Kind::Wild, "", "", "_", ""},
        {"(a, b)", Pat::Kind::Other, "", "", "", ""},
        {"&x", Pat::Kind::Other, "", "", "", ""},
        {"&mut x", Pat::Kind::Other, "", "", "", ""},
        {"S { a, .. }", Pat::Kind::Other, "", "", "", ""},
        {"a::B(x)", Pat::Kind::Other, "", "", "", ""},
        {"[a, b]", Pat::Kind::Other, "", "", "", ""},
        {"true", Pat::Kind::Other, "", "", "", ""},
        {"mut", Pat::Kind::Other, "", "", "", ""},
    };
    for (const Case& c : cases) {
        Fixture fx;
        // The type is a tuple, so its inner comma also checks that a parameter is not split there;
        // the next assertion still expects one input.
        std::string source = std::string("fn f(") + c.pattern + ": (u8, u8)) {}";
        const ItemFn& f = as_fn(fx.item(source));
        ASSERT_EQ(f.sig.inputs.size(), 1u) << c.pattern;
        const auto* p = f.sig.inputs[0].arg.get_if<PatType>();
        ASSERT_NE(p, nullptr) << c.pattern;
        EXPECT_EQ(p->pat.kind, c.kind) << c.pattern;
        // The pattern is lexed and printed before it goes through `N`, so both sides come from the
        // same printer.
        EXPECT_EQ(text(p->pat.tokens), N(text(fx.lex(c.pattern)))) << c.pattern;
        EXPECT_EQ(text(p->colon), N(":"));
        EXPECT_EQ(text(p->ty.tokens), N("(u8, u8)")) << c.pattern;
        if (c.kind == Pat::Kind::Other) continue;
        EXPECT_EQ(text(p->pat.by_ref), N(c.by_ref)) << c.pattern;
        EXPECT_EQ(text(p->pat.mutability), N(c.mutability)) << c.pattern;
        EXPECT_EQ(text(p->pat.ident), N(c.ident)) << c.pattern;
        EXPECT_EQ(text(p->pat.subpat), N(c.subpat)) << c.pattern;
    }
}

// Checks where a parameter's type ends when the type itself contains arrows, angle brackets, `+`
// or lifetimes.
TEST(GrammarItems, ParameterAttributesAndTypes) {
    Fixture fx;
    const ItemFn& f = as_fn(fx.item(
        "fn f(#[a] x: impl Fn(u8) -> u8 + Send, y: <T as Tr<u8>>::Out, z: &'a mut dyn for<'b> Tr<'b>, "
        "w: fn(u8) -> !,) {}"));
    ASSERT_EQ(f.sig.inputs.size(), 4u);
    // The same types as in the signature above, in order. In the first, `+ Send` comes after the
    // return type of `Fn(u8) -> u8` and still belongs to the parameter's type; stopping after `u8`
    // would cut it short.
    const char* types[] = {"impl Fn(u8) -> u8 + Send", "<T as Tr<u8>>::Out",
                           "&'a mut dyn for<'b> Tr<'b>", "fn(u8) -> !"};
    for (size_t i = 0; i < 4; ++i) {
        const auto& p = f.sig.inputs[i].arg.get<PatType>();
        EXPECT_EQ(text(p.ty.tokens), N(types[i])) << i;
        // The last parameter has a comma too, since the source ends its list with one. The comma
        // is stored beside the parameter, not in its type.
        EXPECT_EQ(text(f.sig.inputs[i].trailing_comma), N(","));
    }
    EXPECT_EQ(f.sig.inputs[0].arg.get<PatType>().attrs.size(), 1u);
    EXPECT_TRUE(f.sig.inputs[1].arg.get<PatType>().attrs.empty());
}

// Takes apart a list with lifetime, type and const parameters, then the where clause, and finally
// a function that has a where clause but no parameters.
TEST(GrammarItems, GenericsParts) {
    Fixture fx;
    const ItemFn& f = as_fn(fx.item(
        "fn f<'a: 'b + 'c, #[x] 'b, T: ?Sized + Iterator<Item = u8> = Vec<u8>, const N: usize = 3, "
        "const M: u8 = { 1 + 2 }, U>() where T: Copy, for<'x> &'x U: Tr, 'a: 'b, {}"));
    const auto& params = f.sig.generics.params;
    ASSERT_EQ(params.size(), 6u);
    struct Expect {
        GenericParam::Kind kind;
        const char* attrs;
        const char* name;
        // Starts with the colon. A const parameter has no bounds, so its type is found here
        // instead: `const N: usize = 3` gives `: usize`.
        const char* bounds;
        // Starts with the equals sign, in the same way.
        const char* default_value;
        const char* comma;
    };
    // One row for each parameter in source order. The comma inside `Vec<u8>, const` ends the third
    // parameter, whereas `Item = u8` inside `Iterator<...>` must not be read as the start of a
    // default. The last row has no comma because the source has none before `>`.
    const Expect expect[] = {
        {GenericParam::Kind::Lifetime, "", "'a", ": 'b + 'c", "", ","},
        {GenericParam::Kind::Lifetime, "# [x]", "'b", "", "", ","},
        {GenericParam::Kind::Type, "", "T", ": ? Sized + Iterator < Item = u8 >", "= Vec < u8 >", ","},
        {GenericParam::Kind::Const, "", "N", ": usize", "= 3", ","},
        {GenericParam::Kind::Const, "", "M", ": u8", "= { 1 + 2 }", ","},
        {GenericParam::Kind::Type, "", "U", "", "", ""},
    };
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(params[i].kind, expect[i].kind) << i;
        EXPECT_EQ(text(params[i].attrs), N(expect[i].attrs)) << i;
        EXPECT_EQ(text(params[i].name), N(expect[i].name)) << i;
        EXPECT_EQ(text(params[i].bounds), N(expect[i].bounds)) << i;
        EXPECT_EQ(text(params[i].default_value), N(expect[i].default_value)) << i;
        EXPECT_EQ(text(params[i].trailing_comma), N(expect[i].comma)) << i;
        // Empty unless the parameter is a const one, so the kind and the keyword have to agree.
        EXPECT_EQ(text(params[i].const_kw), N(expect[i].kind == GenericParam::Kind::Const ? "const" : "")) << i;
    }
    ASSERT_TRUE(f.sig.generics.where_clause);
    EXPECT_EQ(text(f.sig.generics.where_clause->where_kw), N("where"));
    // The comma that ends the clause stays in the range. Code that appends a predicate has to
    // allow for one being there already.
    EXPECT_EQ(text(f.sig.generics.where_clause->predicates), N("T: Copy, for<'x> &'x U: Tr, 'a: 'b,"));
    EXPECT_EQ(text(f.sig.generics.lt), N("<"));
    EXPECT_EQ(text(f.sig.generics.gt), N(">"));
    TokenStream params_out, where_out;
    print_generic_params(f.sig.generics, params_out);
    print_where_clause(f.sig.generics, where_out);
    // The printer puts the keyword back in front of the predicates, so its output can be placed
    // straight after a signature or type.
    EXPECT_EQ(text(where_out), N("where T: Copy, for<'x> &'x U: Tr, 'a: 'b,"));

    Fixture none;
    // `where` with nothing after it is legal and is kept: the clause exists and its predicates are
    // empty. That differs from a function without the keyword, which has no clause at all.
    const ItemFn& g = as_fn(none.item("fn g() where {}"));
    EXPECT_TRUE(g.sig.generics.lt.empty());
    EXPECT_TRUE(g.sig.generics.params.empty());
    ASSERT_TRUE(g.sig.generics.where_clause);
    EXPECT_TRUE(g.sig.generics.where_clause->predicates.empty());
}

// Bounds are held as one run of tokens, so newer modifiers need no fields of their own but must
// not end the run early.
TEST(GrammarItems, PreciseCapturingAndBoundModifiers) {
    Fixture fx;
    const ItemFn& f = as_fn(fx.item(
        "fn f<'a, T: ~const Tr + async Fn() + [const] Tr2>(x: T) -> impl Sized + use<'a, T> + 'a { x }"));
    // The comma in `use<'a, T>` sits inside angle brackets and must not end the output, which runs
    // on to the function body.
    EXPECT_EQ(text(f.sig.output), N("-> impl Sized + use < 'a, T > + 'a"));
    // Index 1 because the lifetime `'a` is parameter 0. The square brackets of `[const]` are part
    // of the bound.
    EXPECT_EQ(text(f.sig.generics.params[1].bounds), N(": ~const Tr + async Fn() + [const] Tr2"));
}

// Parses one attribute in front of a function and checks how it is classified, what its path is
// and where its argument cursor stands.
TEST(GrammarItems, AttributeFormsAndPaths) {
    struct Case {
        const char* attr;
        AttrStyle style;
        AttrForm form;
        const char* path;  // segments joined by `::`, leading `::` shown
        // With `unsafe(...)` the wrapper is looked through: `#[unsafe(no_mangle)]` has the path
        // `no_mangle` and the form `Path`, and this flag is the only checked field that tells of
        // the wrapper.
        bool is_unsafe;
        const char* args;  // the tree at args_index (List) or the token there (NameValue)
    };
    // The delimiter does not matter for `List`: round, square and curly arguments are all
    // accepted. A doc comment arrives as `doc = " x"`, keeping the space after the slashes.
    const Case cases[] = {
        {"#[inline]", AttrStyle::Outer, AttrForm::Path, "inline", false, ""},
        {"#[inline(always)]", AttrStyle::Outer, AttrForm::List, "inline", false, "(always)"},
        {"#[for_target_feature[\"a\"]]", AttrStyle::Outer, AttrForm::List, "for_target_feature", false, "[\"a\"]"},
        {"#[for_target_feature{\"a\"}]", AttrStyle::Outer, AttrForm::List, "for_target_feature", false, "{ \"a\" }"},
        {"#[doc = \"x\"]", AttrStyle::Outer, AttrForm::NameValue, "doc", false, "\"x\""},
        {"/// x", AttrStyle::Outer, AttrForm::NameValue, "doc", false, "\" x\""},
        {"#[::a::b]", AttrStyle::Outer, AttrForm::Path, "::a::b", false, ""},
        {"#[rustfmt::skip]", AttrStyle::Outer, AttrForm::Path, "rustfmt::skip", false, ""},
        {"#[r#type]", AttrStyle::Outer, AttrForm::Path, "r#type", false, ""},
        {"#[unsafe(no_mangle)]", AttrStyle::Outer, AttrForm::Path, "no_mangle", true, ""},
        {"#[unsafe(export_name = \"f\")]", AttrStyle::Outer, AttrForm::NameValue, "export_name", true, "\"f\""},
        {"#[unsafe(link_section(\".x\"))]", AttrStyle::Outer, AttrForm::List, "link_section", true, "(\".x\")"},
        {"#[a::b = 1 + 2]", AttrStyle::Outer, AttrForm::NameValue, "a::b", false, "1"},
    };
    for (const Case& c : cases) {
        Fixture fx;
        // The line break is needed for `/// x`, whose comment would otherwise swallow the
        // function.
        std::string source = std::string(c.attr) + "\nfn f() {}";
        Item item = fx.item(source);
        const Attributes& attrs = as_fn(item).attrs;
        ASSERT_EQ(attrs.size(), 1u) << c.attr;
        const Attribute& a = attrs[0];
        EXPECT_EQ(a.style, c.style) << c.attr;
        EXPECT_EQ(a.form, c.form) << c.attr;
        EXPECT_EQ(a.is_unsafe, c.is_unsafe) << c.attr;
        // Rebuilds the path as written, with `::` in front only if the attribute had it and
        // between segments from the second on.
        std::string path = a.path.leading_colon ? "::" : "";
        for (size_t i = 0; i < a.path.segments.size(); ++i) {
            path += (i ? "::" : "") + a.path.segments[i].name;
            EXPECT_FALSE(a.path.segments[i].has_arguments);
        }
        EXPECT_EQ(path, c.path) << c.attr;
        if (c.form == AttrForm::List) {
            ASSERT_EQ(a.args.token().kind, TokenKind::Open) << c.attr;
            Cursor after = a.args;
            // The cursor stands on an opening delimiter, and one step from there passes the whole
            // group. For `#[inline(always)]` the range between the two cursors is therefore
            // `(always)`, not just `(`.
            after.bump();
            EXPECT_EQ(text(TokenRange::between(a.args, after)), N(c.args)) << c.attr;
        } else if (c.form == AttrForm::NameValue) {
            Cursor after = a.args;
            // Here a step passes one token. For `#[a::b = 1 + 2]` the cursor is at `1`, so the
            // expected text is `1` and not the whole expression.
            after.bump();
            EXPECT_EQ(text(TokenRange::between(a.args, after)), N(c.args)) << c.attr;
        }
        // The attribute comes first in the source, so its tokens are the start of the stream; a
        // prefix as long as the attribute's own range is what printing must give.
        EXPECT_TRUE(same_tokens(to_tokens(a), [&] {
            TokenStream t;
            t.append(fx.stream(), 0, a.tokens.size());
            return t;
        }())) << c.attr;
    }
}

// Inner attributes written in a function body are lifted into the function's list, where rewriters
// can edit them together with the outer ones. The style field tells which side of the brace each
// one is printed on.
TEST(GrammarItems, InnerAttributesOfBodiesJoinTheAttributeList) {
    Fixture fx;
    Item item = fx.item("#[a] fn f() { #![b] #![c(d)] x }");
    const ItemFn& f = as_fn(item);
    // One outer attribute followed by two inner ones, in source order.
    ASSERT_EQ(f.attrs.size(), 3u);
    EXPECT_EQ(f.attrs[0].style, AttrStyle::Outer);
    EXPECT_EQ(f.attrs[1].style, AttrStyle::Inner);
    EXPECT_EQ(f.attrs[2].style, AttrStyle::Inner);
    EXPECT_EQ(f.attrs[2].form, AttrForm::List);
    // The block no longer shows the lifted attributes, so printing the block alone would drop
    // them.
    EXPECT_EQ(text_of(f.block), N("{ x }"));
    TokenStream outer, inner;
    // The two printers filter the same list by style, so together they cover it without printing
    // an attribute twice.
    print_outer_attrs(f.attrs, outer);
    print_inner_attrs(f.attrs, inner);
    EXPECT_EQ(text(outer), N("# [a]"));
    EXPECT_EQ(text(inner), N("#![b] #![c(d)]"));

    // The printed function keeps the body's group as it was, handle
    // included (whether the bridge may reuse it is the encoder's question,
    // tested with the wire format).
    TokenStream printed = to_tokens(f);
    EXPECT_TRUE(same_tokens(printed, fx.stream()));
    ItemFn changed = f;
    // Removes `#![c(d)]`, the last entry, from a copy. The output below lacks it, which shows that
    // the body is printed from the edited list and not from the original tokens.
    changed.attrs.pop_back();
    TokenStream edited = to_tokens(changed);
    EXPECT_EQ(text(edited), N("#[a] fn f() { #![b] x }"));
}

// Checks how an impl header is divided between generics, trait and self type, mainly where the
// first tokens do not settle it.
TEST(GrammarItems, ImplParts) {
    struct Case {
        const char* source;
        const char* defaultness;
        const char* unsafety;
        const char* generics;
        // Runs from after the generics through `for`, with a leading `!` or `const` included. It
        // is empty for an inherent impl.
        const char* trait_part;
        const char* self_ty;
        const char* where_clause;
    };
    // Two pairs show the choices. `impl const Tr for S` puts `const` in the trait part, but `impl
    // const S` has no `for`, so `const` falls to the self type. `impl<T> ...` opens generics,
    // while `impl <T as Tr>::Out` starts a qualified path and leaves them empty.
    const Case cases[] = {
        {"impl S {}", "", "", "", "", "S", ""},
        {"impl<T: Tr> Tr for S<T> where T: Copy {}", "", "", "< T : Tr >", "Tr for", "S < T >", "where T : Copy"},
        {"unsafe impl Send for S {}", "", "unsafe", "", "Send for", "S", ""},
        {"default unsafe impl<T> Tr for T {}", "default", "unsafe", "< T >", "Tr for", "T", ""},
        {"impl !Send for S {}", "", "", "", "! Send for", "S", ""},
        {"impl const Tr for S {}", "", "", "", "const Tr for", "S", ""},
        {"impl<T> ::a::Tr<T> for &'static [T] {}", "", "", "< T >", "::a::Tr<T> for", "&'static [T]", ""},
        {"impl <T as Tr>::Out {}", "", "", "", "", "<T as Tr>::Out", ""},
        {"impl<> S {}", "", "", "<>", "", "S", ""},
        {"impl const S {}", "", "", "", "", "const S", ""},
        {"impl dyn Tr + Send {}", "", "", "", "", "dyn Tr + Send", ""},
        {"impl S<-1, { N }, 'a> where T = u8 {}", "", "", "", "", "S<-1, { N }, 'a>", "where T = u8"},
    };
    for (const Case& c : cases) {
        Fixture fx;
        Item item = fx.item(c.source);
        const auto* impl = syntax::node_if<ItemImpl>(&item);
        ASSERT_NE(impl, nullptr) << c.source;
        EXPECT_EQ(text(impl->defaultness), N(c.defaultness)) << c.source;
        EXPECT_EQ(text(impl->unsafety), N(c.unsafety)) << c.source;
        TokenStream g, w;
        // Generics are printed to compare them, since the node stores them in pieces. An empty
        // list still prints `<>` when the source had it.
        print_generic_params(impl->generics, g);
        print_where_clause(impl->generics, w);
        EXPECT_EQ(text(g), N(c.generics)) << c.source;
        EXPECT_EQ(text(impl->trait_part), N(c.trait_part)) << c.source;
        EXPECT_EQ(text(impl->self_ty.tokens), N(c.self_ty)) << c.source;
        EXPECT_EQ(text(w), N(c.where_clause)) << c.source;
        EXPECT_TRUE(same_tokens(to_tokens(item), fx.stream())) << c.source;
    }
}

// Covers the members of an impl block: functions are taken apart, other known members keep a kind
// and their remaining tokens, and what the grammar has no node for stays raw.
TEST(GrammarItems, ImplMembers) {
    Fixture fx;
    Item item = fx.item(
        "impl S { #![inner] const C: u8 = 1; #[a] pub type T = u8; m!(x); n! { } "
        "pub(crate) default unsafe fn f(&self) { #![b] } default type U = u8; fn g(self: Box<Self>) {} }");
    const ItemImpl& impl = syntax::node_of<ItemImpl>(item);
    ASSERT_EQ(impl.attrs.size(), 1u);
    EXPECT_EQ(impl.attrs[0].style, AttrStyle::Inner);
    // `m!(x);` and `n! { }` each count as one member; the braced call ends at its brace without a
    // semicolon.
    ASSERT_EQ(impl.items.size(), 7u);
    auto other_kind = [&](size_t i) { return impl.items[i].get<ImplItemOther>().kind; };
    EXPECT_EQ(other_kind(0), ImplItemKind::Const);
    EXPECT_EQ(other_kind(1), ImplItemKind::Type);
    EXPECT_EQ(impl.items[1].get<ImplItemOther>().attrs.size(), 1u);
    // `rest` begins after the attributes and includes the visibility and the semicolon.
    EXPECT_EQ(text(impl.items[1].get<ImplItemOther>().rest), N("pub type T = u8 ;"));
    EXPECT_EQ(other_kind(2), ImplItemKind::Macro);
    EXPECT_EQ(other_kind(3), ImplItemKind::Macro);
    const auto& f = syntax::node_of<ImplItemFn>(impl.items[4]);
    EXPECT_EQ(text(f.vis), N("pub(crate)"));
    EXPECT_EQ(text(f.defaultness), N("default"));
    EXPECT_EQ(text(f.sig.unsafety), N("unsafe"));
    ASSERT_EQ(f.attrs.size(), 1u);
    // The function has no outer attribute, so its only entry is the `#![b]` taken from its body.
    EXPECT_EQ(f.attrs[0].style, AttrStyle::Inner);
    EXPECT_EQ(other_kind(5), ImplItemKind::Type);
    // For a member that is not a function, `default` stays in `rest`; only functions have a
    // separate field for it.
    EXPECT_EQ(text(impl.items[5].get<ImplItemOther>().rest), N("default type U = u8 ;"));
    EXPECT_TRUE((syntax::node_of<ImplItemFn>(impl.items[6]).sig.inputs[0].arg).get_if<Receiver>() != nullptr);
    EXPECT_TRUE(same_tokens(to_tokens(item), fx.stream()));
    EXPECT_EQ(fx.where(impl.brace.span), fx.at("{ #!["));
    // Occurrences count from zero: the braces of `n!`, `f` and `g` close first, as 0 to 2, so the
    // impl's own is number 3.
    EXPECT_EQ(fx.where(impl.brace_close), fx.at("}", 3));

    // Members the grammar keeps raw, each with its exact extent.
    Fixture raw;
    const Item& r = raw.item("impl S { fn f(); reuse a::b; #[x] fn g() {} }");
    const ItemImpl& ri = syntax::node_of<ItemImpl>(r);
    ASSERT_EQ(ri.items.size(), 3u);
    EXPECT_EQ(text(ri.items[0].get<RawItem>().tokens), N("fn f();"));
    EXPECT_EQ(text(ri.items[1].get<RawItem>().tokens), N("reuse a::b;"));
    // `#[x]` belongs to `g`. Had the raw member before it run past its semicolon, the attribute
    // would be missing or the count above wrong.
    EXPECT_TRUE(syntax::holds<ImplItemFn>(ri.items[2]));
}

// Checks a module's own parts and its nested items, then prints an edited copy the way a container
// rewriter would.
TEST(GrammarItems, ModuleParts) {
    Fixture fx;
    Item item = fx.item("#[a] pub unsafe mod m { #![b] fn f() {} mod n; struct S; }");
    const ItemMod& m = syntax::node_of<ItemMod>(item);
    EXPECT_EQ(text(m.vis), N("pub"));
    EXPECT_EQ(text(m.unsafety), N("unsafe"));
    EXPECT_EQ(text(m.mod_kw), N("mod"));
    EXPECT_EQ(text(m.ident), N("m"));
    EXPECT_TRUE(m.has_body);
    ASSERT_EQ(m.attrs.size(), 2u);
    EXPECT_EQ(m.attrs[1].style, AttrStyle::Inner);
    ASSERT_EQ(m.items.size(), 3u);
    EXPECT_TRUE(syntax::holds<ItemFn>(m.items[0]));
    const ItemMod& n = syntax::node_of<ItemMod>(m.items[1]);
    // `mod n;` and an empty `mod n {}` would both have no items, so this flag is what separates
    // them.
    EXPECT_FALSE(n.has_body);
    EXPECT_EQ(text(n.semi), N(";"));
    // Occurrence 0 closes the body of `f`, so occurrence 1 closes the module.
    EXPECT_EQ(fx.where(m.brace_close), fx.at("}", 1));

    // A module given to the container rewriter prints its inner attributes
    // first and each member's replacement (raw items) in place.
    ItemMod edited = m;
    // A raw item holds a range over a token stream, so the stream has to outlive it; `fx.keep`
    // holds on to the new one.
    edited.items[0].node = RawItem{TokenRange::all(fx.keep(fx.lex("fn replaced() {}")))};
    // An empty raw item prints nothing, which is how a member is removed without shifting the
    // positions of the others.
    edited.items[2].node = RawItem{};
    EXPECT_EQ(text_of(edited), N("#[a] pub unsafe mod m { #![b] fn replaced() {} mod n; }"));
}

// These items are recognised but not taken apart. Each gets a kind, its attributes and one range
// with all the rest, so the exact end of the range matters.
TEST(GrammarItems, OtherItemKindsAndExtents) {
    struct Case {
        const char* source;
        ItemKind kind;
    };
    // Several sources hold a brace or semicolon that does not end the item. In `struct S<T> where
    // T: Tr<{ 1 }> { x: T }` the first brace is a const argument and the second is the body; in
    // `[u8; 2]` the semicolon is inside the brackets.
    const Case cases[] = {
        {"const X: [u8; 2] = [1, { 2 }];", ItemKind::Const},
        {"const _: () = ();", ItemKind::Const},
        {"enum E { A = 1 << 2, B { x: u8 } }", ItemKind::Enum},
        {"extern crate self as s;", ItemKind::ExternCrate},
        {"extern \"C\" { fn f(); static X: u8; }", ItemKind::ForeignMod},
        {"unsafe extern { }", ItemKind::ForeignMod},
        {"m!(a; b);", ItemKind::Macro},
        {"a::m![x];", ItemKind::Macro},
        {"m! { a; b }", ItemKind::Macro},
        {"macro_rules! m { () => {}; }", ItemKind::Macro},
        {"macro_rules! m ( () => {} );", ItemKind::Macro},
        {"static mut X: fn(u8) -> u8 = f;", ItemKind::Static},
        {"struct S;", ItemKind::Struct},
        {"struct S<T>(T, u8);", ItemKind::Struct},
        {"struct S<T> where T: Tr<{ 1 }> { x: T }", ItemKind::Struct},
        {"pub(crate) trait T<A>: Sized where A: Tr { type X; }", ItemKind::Trait},
        {"unsafe auto trait T {}", ItemKind::Trait},
        {"const trait T { fn f(); }", ItemKind::Trait},
        {"trait A<T> = Tr<T> + Send where T: Copy;", ItemKind::TraitAlias},
        {"type T<'a> = &'a u8;", ItemKind::Type},
        {"union U<T: Copy> { a: T, b: u8 }", ItemKind::Union},
        {"use a::{b::{self, *}, c as _};", ItemKind::Use},
    };
    for (const Case& c : cases) {
        Fixture fx;
        // The added attribute must show up in `attrs` and not in `rest`, which is compared with
        // the source without it.
        std::string source = std::string("#[a] ") + c.source;
        Item item = fx.item(source);
        const auto* other = item.node.get_if<ItemOther>();
        ASSERT_NE(other, nullptr) << c.source;
        EXPECT_EQ(other->kind, c.kind) << c.source;
        EXPECT_EQ(other->attrs.size(), 1u) << c.source;
        EXPECT_EQ(text(other->rest), N(text(fx.lex(c.source)))) << c.source;
        ASSERT_NE(attrs_of(item), nullptr);
        EXPECT_EQ(attrs_of(item)->size(), 1u);
    }
}

// Syntax without a node of its own is carried as plain tokens and does not fail the parse. The
// parser still has to find where such an item ends.
TEST(GrammarItems, UnmodelledSyntaxBecomesRawItemsWithExactExtent) {
    const char* cases[] = {
        "macro m($x:expr) { $x }",
        "pub macro m { () => {} }",
        "fn f();",
        "reuse a::b { self.0 }",
        "gen fn g() -> u8 { yield 1; }",
        "pub impl S { fn f() {} }",
        "const impl<T: Tr<{ 1 }>> S<T> {}",
    };
    for (const char* source : cases) {
        Fixture fx;
        // Followed by an item, so a wrong extent shows up.
        std::string text_with_next = std::string(source) + " struct After;";
        TokenStream stream = fx.lex(text_with_next);
        auto file = parse_file(stream, fx.context());
        ASSERT_TRUE(file) << source << ": " << file.error().message;
        // Too long an extent would swallow `struct After;`, and too short a one would leave tokens
        // to be parsed as something else, so two items means the boundary was found.
        ASSERT_EQ(file.value().items.size(), 2u) << source;
        const auto* raw = (file.value().items[0].node).get_if<RawItem>();
        ASSERT_NE(raw, nullptr) << source;
        EXPECT_EQ(text(raw->tokens), N(text(fx.lex(source)))) << source;
        // Raw items have no attribute list, so `attrs_of` can return null and callers have to test
        // it.
        EXPECT_EQ(attrs_of(file.value().items[0]), nullptr);
    }
}

TEST(GrammarItems, FileWithInnerAttributesThenItems) {
    Fixture fx;
    // The line break ends the `//!` comment. That comment becomes the second inner attribute, in
    // `doc = ...` form, beside `#![allow(a)]`.
    TokenStream stream = fx.lex("#![allow(a)] //! doc\nfn f() {} mod m;");
    auto file = parse_file(stream, fx.context());
    ASSERT_TRUE(file);
    ASSERT_EQ(file.value().inner_attrs.size(), 2u);
    EXPECT_EQ(file.value().inner_attrs[1].form, AttrForm::NameValue);
    EXPECT_EQ(file.value().items.size(), 2u);
}

// Checks both the wording and the place of parse errors. Input that runs out inside a group is
// reported at the closing delimiter, as for `fn f(x) {}`, while input that runs out at the top
// level has no token to point at and is reported at the call site.
TEST(GrammarItems, Diagnostics) {
    struct Case {
        const char* source;
        const char* message;
        const char* at;  // the text the diagnostic points at; "" for the call site
        // Counts occurrences from zero: in `struct S; ;` the value 1 picks the second semicolon,
        // the one that is left over.
        size_t nth;
    };
    const Case cases[] = {
        {"fn f() {} fn g() {}", "unexpected token", "fn g", 0},
        {"struct S; ;", "unexpected token", ";", 1},
        {"", "unexpected end of input, expected item", "", 0},
        {"#[a]", "unexpected end of input, expected item", "", 0},
        {"fn f(x) {}", "unexpected end of input, expected `:`", ")", 0},
        {"fn f(x: ) {}", "unexpected end of input, expected type", ")", 0},
        {"fn f<T = >() {}", "expected type", ">", 0},
        {"fn (x: u8) {}", "expected identifier", "(", 0},
        {"fn f() -> u8", "unexpected end of input, expected `{`", "", 0},
        {"impl S", "unexpected end of input, expected `{`", "", 0},
        {"struct S", "unexpected end of input, expected `;`", "", 0},
        {"mod m", "unexpected end of input, expected `;` or `{`", "", 0},
        {"const X: u8 = 1", "unexpected end of input, expected `;`", "", 0},
        {"let x = 1;", "expected item", "let", 0},
        {"impl S { let x = 1; }", "expected item", "let", 0},
        {"fn f(a: u8 b: u8) {}", "expected `,` or `)`", "b", 0},
        {"fn f(...) {} ", "parsed", "", 0},
        {"m!(x)", "unexpected end of input, expected `;`", "", 0},
        {"fn f(x: *u8) {}", "expected `const` or `mut`", "u8", 0},
        {"fn f<T: Tr<u8 u8>>() {}", "expected `,` or `>`", "u8", 1},
    };
    for (const Case& c : cases) {
        Fixture fx;
        std::string got = fx.item_error(c.source);
        // `1:1` is where the call site is reported in these tests. An empty `at` asks for it, and
        // anything else is looked up in the source.
        std::string where = *c.at ? fx.at(c.at, c.nth) : "1:1";
        // `...` is accepted without `extern`, so that row expects success, which has no position
        // to append.
        if (std::string(c.message) == "parsed") {
            EXPECT_EQ(got, "parsed") << c.source;
        } else {
            EXPECT_EQ(got, std::string(c.message) + " @ " + where) << c.source;
        }
    }
}

// Covers the entry that takes exactly one module. It reads attributes, visibility and `unsafe`
// before it asks for `mod`, so a wrong item is reported at its own keyword and not at the first
// token.
TEST(GrammarItems, SingleModuleDiagnostics) {
    struct Case {
        const char* source;
        const char* message;
        const char* at;
    };
    // The last two rows fail after `mod` was found: one has tokens left over behind the module,
    // the other an unfinished function, reported at the closing brace of the body.
    const Case cases[] = {
        {"#[a] pub unsafe fn f() {}", "expected `mod`", "fn"},
        {"#[a] #[b] pub(crate) struct S;", "expected `mod`", "struct"},
        {"unsafe impl Send for S {}", "expected `mod`", "impl"},
        {"#[a] pub", "unexpected end of input, expected `mod`", ""},
        {"mod m {} fn f() {}", "unexpected token", "fn"},
        {"mod m { fn }", "unexpected end of input, expected identifier", "}"},
    };
    for (const Case& c : cases) {
        Fixture fx;
        TokenStream stream = fx.lex(c.source);
        auto r = parse_single_module(stream, fx.context());
        ASSERT_FALSE(r) << c.source;
        EXPECT_EQ(r.error().message, c.message) << c.source;
        EXPECT_EQ(fx.where(r.error().start), *c.at ? fx.at(c.at) : "1:1") << c.source;
    }
    // The same prefixes in front of a real module are accepted, and printing gives them back.
    Fixture fx;
    TokenStream stream = fx.lex("#[a] pub(crate) unsafe mod m { fn f() {} }");
    auto r = parse_single_module(stream, fx.context());
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value().items.size(), 1u);
    EXPECT_TRUE(same_tokens(to_tokens(r.value()), stream));
}

}  // namespace
}  // namespace tf::syntax
