/*
 * Lexes small Rust sources, parses them, runs them through process_function and compares the
 * resulting tokens with hand-written Rust, by text, by span or by token count. Accepted safe
 * functions become a thin wrapper around an unsafe inner function that carries the target_feature
 * attribute; refused ones become a compile error. The Rewrite fixture supplies the lexing, parsing
 * and context for both the input and the expected text, and the tests create their own instances,
 * so cases in a table share no state. Rejection and attribute cases also go through
 * check_rewritable, which has to agree with the rewriting. The last test wraps each token tree of
 * some larger sources in an invisible group and expects a parsable item or a single error.
 */
#include "function/process_function.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "function/generics.h"
#include "lexer/lexer.h"
#include "source_fixture.h"
#include "syntax/syntax.h"
#include "tokens/source_map.h"
#include "tokens/text_printer.h"

namespace tf {
namespace {

using syntax::ImplItemFn;
using syntax::Item;
using syntax::ItemFn;
using syntax::ItemImpl;

// Both texts are compared in full against the literal inside the generated error, so a change of
// wording must be made here too. The second one is expected for a plain receiver (self, &self, mut
// self and the like) on a free function, where moving the attribute to the impl would help; the
// other refusals in the tables below expect the first.
constexpr const char* kGeneral = "unsupported by #[unsafe_target_feature(...)]";
constexpr const char* kImplMessage =
    "unsupported by #[unsafe_target_feature(...)]; put the attribute on the outer `impl`";

// Lexes and parses test sources with real spans; the call site is a span of
// its own, in a file named "<call site>".
class Rewrite : public test_support::Source {
public:
    Rewrite() : Source("<call site>") {}

    // Gives "file:line:column" for the start of a span, as in "t.rs:2:5". The expected positions
    // in the span and rejection tests are written in this form.
    std::string at(Span span) const { return location(span); }

    // The file name is what tells origins apart later: user code is "t.rs", the attribute's
    // literal "feature.rs" and expected output "expected.rs". A span that ends up in the wrong
    // file therefore shows up in at().
    TokenStream lex_text(std::string_view text, const char* file = "t.rs") { return lex_file(text, file); }

    Item parse(std::string_view text) {
        // The lexed stream goes through keep() and is not parsed as a temporary, since the item is
        // returned after this function's locals are gone and must not depend on tokens that ended
        // with them.
        Result<Item> item = syntax::parse_single_item(keep(lex_text(text)), context());
        // EXPECT is used because the ASSERT macros can only return from void functions. The test
        // carries on after a failure, so a RawItem is returned in place of the parsed one and the
        // helpers below test the node type before they dereference.
        EXPECT_TRUE(item.ok()) << text << ": " << (item ? "" : item.error().message);
        return item ? item.take() : Item{syntax::RawItem{}, {}};
    }

    // The argument is the source text of the literal with its quotes, not its value. That lets a
    // caller pass a raw string such as r"a\b" and see its spelling preserved.
    syntax::LitStr feature(std::string_view literal = "\"avx2\"") {
        const TokenStream& tokens = keep(lex_text(literal, "feature.rs"));
        ParseStream input(tokens, context());
        Result<syntax::LitStr> lit = syntax::parse_single_lit_str(input);
        EXPECT_TRUE(lit.ok()) << literal;
        return lit ? lit.take() : syntax::LitStr{};
    }

    // A free function, rewritten.
    TokenStream free(std::string_view text, std::string_view literal = "\"avx2\"") {
        Item item = parse(text);
        auto* function = syntax::node_if<ItemFn>(&item);
        EXPECT_TRUE(function) << text;
        // The expectation above records the failure without stopping, so this check is what
        // prevents a null dereference. The empty stream returned here then fails the caller's
        // comparison as well.
        if (!function) return TokenStream();
        return process_function(feature(literal), std::move(*function), std::nullopt, rewrite_context());
    }

    // The first method of an impl block, rewritten with the block as context.
    TokenStream method(std::string_view impl_text) {
        Item item = parse(impl_text);
        auto* impl_block = syntax::node_if<ItemImpl>(&item);
        EXPECT_TRUE(impl_block) << impl_text;
        // The emptiness test has to come before front(), which is undefined on an empty container.
        if (!impl_block || impl_block->items.empty()) return TokenStream();
        auto* method = syntax::node_if<ImplItemFn>(&impl_block->items.front());
        EXPECT_TRUE(method) << impl_text;
        if (!method) return TokenStream();
        // Only the method is moved out of the block. The generics and the self type are separate
        // members and are still intact when the context is built from them on the next line.
        ItemFn function = method_as_function(std::move(*method));
        ImplContext impl_context{impl_block->generics, impl_block->self_ty};
        return process_function(feature(), std::move(function), std::move(impl_context),
                                rewrite_context());
    }

    // What free() and method() rewrite under: the fixture's context with
    // this choice of where the call's `unsafe` points.
    bool unsafe_at_call_site = false;
    Context rewrite_context() const {
        // The flag is set on a copy, and read on each call, so a test may change it between two
        // rewrites. Tests that hand context() straight to process_function bypass it.
        Context c = context();
        c.unsafe_at_call_site = unsafe_at_call_site;
        return c;
    }

    // check_rewritable on a free function, or on the first method of an
    // impl block.
    Result<Unit> check(std::string_view text, bool method) {
        Item item = parse(text);
        if (!method) {
            auto* function = syntax::node_if<ItemFn>(&item);
            EXPECT_TRUE(function) << text;
            // An item of the wrong kind yields success here, so a test that expects a rejection
            // fails on the result too, besides the failure recorded one line above.
            return function ? check_rewritable(*function, false, context()) : Result<Unit>(Unit{});
        }
        auto* impl_block = syntax::node_if<ItemImpl>(&item);
        EXPECT_TRUE(impl_block && !impl_block->items.empty()) << text;
        auto* found = impl_block ? syntax::node_if<ImplItemFn>(&impl_block->items.front()) : nullptr;
        if (!found) return Unit{};
        return check_rewritable(method_as_function(*found), true, context());
    }

    // Expected output written as Rust; spacing (joint or alone) counts.
    std::string text_of(std::string_view rust) { return to_text(lex_text(rust, "expected.rs")); }

};

// The first token with this text, or nullptr.
const Token* find(const TokenStream& s, std::string_view text, size_t nth = 0) {
    for (size_t i = 0; i < s.size(); ++i) {
        // The result points into the stream itself, so it is good only while that stream lives and
        // is not changed or reassigned. Punctuation and delimiters are skipped: only identifiers
        // and literals can be found.
        const Token& t = s[i];
        // The countdown sits last in the condition, so only tokens with matching text use it up.
        // With nth = 1 the first match compares 1 with 0 and lowers it to 0; the second match
        // compares equal and is returned.
        if ((t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) && s.text(i) == text &&
            nth-- == 0)
            return &t;
    }
    return nullptr;
}

// Both fields are usually complete Rust text, and the expected one passes through the lexer and
// printer before comparison, so its indentation and line breaks are free. The receiver test puts
// just a receiver in each field and builds the full text around it.
struct Case {
    const char* input;
    const char* expected;
};

// The wrapper keeps the signature with its patterns reduced to names, and the body moves to the
// inner function. Placeholders are numbered by parameter position, not by counting wildcards: in h
// the names x, y and z take 0 to 2, so the two wildcards become __arg_3__ and __arg_4__.
TEST(ProcessFunction, FreeForm) {
    // Attributes part ways. A written #[inline] goes to the inner function, a written
    // #[inline(always)] is dropped because the wrapper already has one, and the other accepted
    // ones stay outside. #[test] on a free function adds a cfg gate on the feature, so the test
    // exists only in builds that enable it; two #[test] attributes still give one gate.
    const Case cases[] = {
        {"fn f(x: u32) -> u32 { x + 1 }",
         "#[inline(always)] fn f(x: u32) -> u32 {"
         "  #[target_feature(enable = \"avx2\")] unsafe fn _impl_f(x: u32) -> u32 { x + 1 }"
         "  unsafe { _impl_f(x) } }"},
        {"pub(crate) fn g() {}",
         "#[inline(always)] pub(crate) fn g() {"
         "  #[target_feature(enable = \"avx2\")] unsafe fn _impl_g() {}"
         "  unsafe { _impl_g() } }"},
        // Bindings stay as written inside; outside only names are forwarded,
        // wildcards by a placeholder for their position.
        {"fn h(mut x: u32, ref y: u8, z @ 1..=3: u16, _: u8, _: u8) {}",
         "#[inline(always)] fn h(x: u32, y: u8, z: u16, __arg_3__: u8, __arg_4__: u8) {"
         "  #[target_feature(enable = \"avx2\")]"
         "  unsafe fn _impl_h(mut x: u32, ref y: u8, z @ 1..=3: u16, _: u8, _: u8) {}"
         "  unsafe { _impl_h(x, y, z, __arg_3__, __arg_4__) } }"},
        {"fn f<'a, T: Copy, const N: usize>(x: &'a [T; N]) -> T where T: Default { x[0] }",
         "#[inline(always)] fn f<'a, T: Copy, const N: usize>(x: &'a [T; N]) -> T where T: Default {"
         "  #[target_feature(enable = \"avx2\")]"
         "  unsafe fn _impl_f<'a, T: Copy, const N: usize>(x: &'a [T; N]) -> T where T: Default"
         "  { x[0] }"
         "  unsafe { _impl_f::<T, N>(x) } }"},
        // Lifetimes are inferred at the call: no turbofish is left.
        {"fn f<'a>(x: &'a u8) -> &'a u8 { x }",
         "#[inline(always)] fn f<'a>(x: &'a u8) -> &'a u8 {"
         "  #[target_feature(enable = \"avx2\")] unsafe fn _impl_f<'a>(x: &'a u8) -> &'a u8 { x }"
         "  unsafe { _impl_f(x) } }"},
        // A raw name keeps its r# outside; the inner name is built without it.
        {"fn r#match(r#type: u8) -> u8 { r#type }",
         "#[inline(always)] fn r#match(r#type: u8) -> u8 {"
         "  #[target_feature(enable = \"avx2\")] unsafe fn _impl_match(r#type: u8) -> u8 { r#type }"
         "  unsafe { _impl_match(r#type) } }"},
        {"/// Adds.\n#[inline]\n#[cfg(test)]\n#[allow(unused)]\n#[deny(warnings)]\n#[rustfmt::skip]\n"
         "fn f() {}",
         "#[inline(always)] #[doc = \" Adds.\"] #[cfg(test)] #[allow(unused)] #[deny(warnings)]"
         "  #[rustfmt::skip] fn f() {"
         "  #[target_feature(enable = \"avx2\")] #[inline] unsafe fn _impl_f() {}"
         "  unsafe { _impl_f() } }"},
        {"#[inline(always)] #[inline] fn f() {}",
         "#[inline(always)] fn f() {"
         "  #[target_feature(enable = \"avx2\")] #[inline] unsafe fn _impl_f() {}"
         "  unsafe { _impl_f() } }"},
        {"#[test] #[test] fn t() {}",
         "#[inline(always)] #[cfg(target_feature = \"avx2\")] #[test] #[test] fn t() {"
         "  #[target_feature(enable = \"avx2\")] unsafe fn _impl_t() {}"
         "  unsafe { _impl_t() } }"},
        // Retained inner attributes move to the outer function in outer form.
        {"fn f() {\n    #![allow(unused)]\n    //! Inner.\n    let x = 1;\n}",
         "#[inline(always)] #[allow(unused)] #[doc = \" Inner.\"] fn f() {"
         "  #[target_feature(enable = \"avx2\")] unsafe fn _impl_f() { let x = 1; }"
         "  unsafe { _impl_f() } }"},
        // Already unsafe: only the attribute is added, nothing is checked.
        {"#[must_use] pub const unsafe extern \"C\" fn f((a, b): (u8, u8), c: ...) {}",
         "#[target_feature(enable = \"avx2\")]"
         " #[must_use] pub const unsafe extern \"C\" fn f((a, b): (u8, u8), c: ...) {}"},
        {"unsafe fn f(&self) { #![allow(x)] }",
         "#[target_feature(enable = \"avx2\")] unsafe fn f(&self) { #![allow(x)] }"},
        // `safe` outside an extern block is the compiler's error to report.
        {"safe fn f() {}", "#[target_feature(enable = \"avx2\")] safe fn f() {}"},
    };
    for (const Case& c : cases) {
        Rewrite r;
        TokenStream out = r.free(c.input);
        EXPECT_EQ(to_text(out), r.text_of(c.expected)) << c.input;
        // This parses the produced tokens themselves, not their printed text, and so also proves
        // that the output is exactly one well-formed item.
        EXPECT_TRUE(syntax::parse_single_item(out, r.context()).ok()) << c.input;
    }
}

TEST(ProcessFunction, FeatureLiteralIsPassedAsWritten) {
    Rewrite r;
    // The feature list is not split at its comma or trimmed. The same literal appears in the cfg
    // gate and in the target_feature attribute.
    EXPECT_EQ(to_text(r.free("#[test] fn t() {}", "\"sse2, avx2\"")),
              r.text_of("#[inline(always)] #[cfg(target_feature = \"sse2, avx2\")] #[test] fn t() {"
                        "  #[target_feature(enable = \"sse2, avx2\")] unsafe fn _impl_t() {}"
                        "  unsafe { _impl_t() } }"));
    // The literal is copied as a token, so a raw string keeps its r prefix and its backslash is
    // not escaped again.
    EXPECT_EQ(to_text(r.free("fn f() {}", "r\"a\\b\"")),
              r.text_of("#[inline(always)] fn f() {"
                        "  #[target_feature(enable = r\"a\\b\")] unsafe fn _impl_f() {}"
                        "  unsafe { _impl_f() } }"));
}

// A function nested in a method cannot use the impl's Self or its generic parameters in Rust. The
// rewriting therefore declares a local trait with the inner method, implements it for the block's
// self type and calls it through <Self as Trait>, where both are available again.
TEST(ProcessFunction, MethodForm) {
    // The receiver counts as parameter 0, so in m the wildcard after self and u is __arg_2__. The
    // trait's declaration uses that name while its impl keeps the written _, since a declaration
    // without a body takes names and not general patterns. A #[test] on a method gets no cfg gate,
    // unlike in the free form.
    const Case cases[] = {
        {"impl core::ops::Add for S { fn add(self, rhs: S) -> S { S(self.0 + rhs.0) } }",
         "#[inline(always)] fn add(self, rhs: S) -> S {"
         "  #[allow(non_camel_case_types)] trait __Impl_add__ {"
         "    unsafe fn _impl_add(self, rhs: S) -> S; }"
         "  impl __Impl_add__ for S {"
         "    #[target_feature(enable = \"avx2\")] unsafe fn _impl_add(self, rhs: S) -> S"
         "    { S(self.0 + rhs.0) } }"
         "  unsafe { <Self as __Impl_add__>::_impl_add(self, rhs) } }"},
        // The impl's generics go on the trait and its impl; the method's own
        // on the trait's method. Lifetimes stay in the trait's arguments.
        {"impl<'b, T: Copy> S<'b, T> where T: Default {"
         " pub fn m<U>(&self, u: U, _: u8) -> T where U: Into<T> { u.into() } }",
         "#[inline(always)] pub fn m<U>(&self, u: U, __arg_2__: u8) -> T where U: Into<T> {"
         "  #[allow(non_camel_case_types)] trait __Impl_m__<'b, T: Copy> where T: Default {"
         "    unsafe fn _impl_m<U>(&self, u: U, __arg_2__: u8) -> T where U: Into<T> ; }"
         "  impl<'b, T: Copy> __Impl_m__<'b, T> for S<'b, T> where T: Default {"
         "    #[target_feature(enable = \"avx2\")]"
         "    unsafe fn _impl_m<U>(&self, u: U, _: u8) -> T where U: Into<T> { u.into() } }"
         "  unsafe { <Self as __Impl_m__<'b, T> >::_impl_m::<U>(self, u, __arg_2__) } }"},
        // No receiver: still through the trait.
        {"impl S { #[test] fn new() -> Self { S } }",
         "#[inline(always)] #[test] fn new() -> Self {"
         "  #[allow(non_camel_case_types)] trait __Impl_new__ { unsafe fn _impl_new() -> Self; }"
         "  impl __Impl_new__ for S {"
         "    #[target_feature(enable = \"avx2\")] unsafe fn _impl_new() -> Self { S } }"
         "  unsafe { <Self as __Impl_new__>::_impl_new() } }"},
        {"impl S { unsafe fn raw(&self) {} }",
         "#[target_feature(enable = \"avx2\")] unsafe fn raw(&self) {}"},
        // Raw names: the generated names are built without the r#.
        {"impl S { fn r#try(&self) {} }",
         "#[inline(always)] fn r#try(&self) {"
         "  #[allow(non_camel_case_types)] trait __Impl_try__ { unsafe fn _impl_try(&self); }"
         "  impl __Impl_try__ for S {"
         "    #[target_feature(enable = \"avx2\")] unsafe fn _impl_try(&self) {} }"
         "  unsafe { <Self as __Impl_try__>::_impl_try(self) } }"},
    };
    for (const Case& c : cases) {
        Rewrite r;
        TokenStream out = r.method(c.input);
        EXPECT_EQ(to_text(out), r.text_of(c.expected)) << c.input;
        // One associated function, as the impl block will hold it.
        std::string impl_text = "impl S { " + to_text(out) + " }";
        // A function with a receiver is not valid as a free item, so the output is printed, placed
        // in an impl block and parsed again. More than one outer item would change the expected
        // text above, not this check.
        EXPECT_TRUE(syntax::parse_single_item(r.keep(r.lex_text(impl_text)), r.context()).ok()) << c.input;
    }
}

// A by-value mut belongs to the body, so it remains on the inner implementation only; the wrapper
// merely forwards self, and a trait method without a body may not declare mut self. In &mut self
// the mut is part of the type and must be kept everywhere.
TEST(ProcessFunction, Receivers) {
    // {receiver, outer form}; the inner function keeps it as written.
    const Case cases[] = {
        {"self", "self"},           {"mut self", "self"},
        {"&self", "&self"},         {"&mut self", "&mut self"},
        {"&'a self", "&'a self"},   {"&'a mut self", "&'a mut self"},
    };
    for (const Case& c : cases) {
        Rewrite r;
        std::string impl_text = std::string("impl S { fn m(") + c.input + ") {} }";
        // The reduced receiver goes in twice, for the wrapper and for the trait's declaration, and
        // the receiver as written once, for the trait's impl. The call passes a bare self in all
        // six cases.
        std::string expected = std::string("#[inline(always)] fn m(") + c.expected + ") {"
            "  #[allow(non_camel_case_types)] trait __Impl_m__ { unsafe fn _impl_m(" + c.expected +
            "); }"
            "  impl __Impl_m__ for S {"
            "    #[target_feature(enable = \"avx2\")] unsafe fn _impl_m(" + c.input + ") {} }"
            "  unsafe { <Self as __Impl_m__>::_impl_m(self) } }";
        EXPECT_EQ(to_text(r.method(impl_text)), r.text_of(expected)) << c.input;
    }
}

// Tokens that come from `macro_rules!` fragments arrive in invisible groups:
// `$v:vis` (here empty), `$p:pat`, `$t:ty`, `$b:block`.
TEST(ProcessFunction, MacroFragments) {
    Rewrite r;
    Span s = r.context().call_site;
    // Appends one fragment as an invisible group. Empty text gives an opening token directly
    // followed by its closing one, which is how a vis fragment that matched nothing arrives.
    auto wrap = [&](TokenStream& out, std::string_view text) {
        size_t open = out.open_group(Delimiter::None, s, s);
        if (!text.empty()) out.append(r.lex_text(text));
        out.close_group(open, s);
    };
    TokenStream item;
    wrap(item, "");
    item.append(r.lex_text("fn f"));
    // The index returned for the parenthesis is kept until the parameters are complete. The
    // invisible groups inside are opened and closed in between, so the nesting stays correct.
    size_t paren = item.open_group(Delimiter::Parenthesis, s, s);
    wrap(item, "mut x");
    item.append(r.lex_text(":"));
    wrap(item, "u32");
    item.append(r.lex_text(","));
    wrap(item, "_");
    item.append(r.lex_text(": u8"));
    item.close_group(paren, s);
    item.append(r.lex_text("-> u32"));
    wrap(item, "{ x }");

    Result<Item> parsed = syntax::parse_single_item(item, r.context());
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    auto* function = syntax::node_if<ItemFn>(&parsed.value());
    ASSERT_TRUE(function);
    TokenStream out = process_function(r.feature(), std::move(*function), std::nullopt,
                                       r.context());
    EXPECT_EQ(to_text(out),
              r.text_of("#[inline(always)] fn f(x: u32, __arg_1__: u8) -> u32 {"
                        "  #[target_feature(enable = \"avx2\")]"
                        "  unsafe fn _impl_f(mut x: u32, _: u8) -> u32 { x }"
                        "  unsafe { _impl_f(x, __arg_1__) } }"));
    // The call forwards a plain identifier, not the pattern's group.
    const Token* call = find(out, "_impl_f", 1);
    ASSERT_NE(call, nullptr);
    // The pointer difference gives the index of the called name; one further is the opening
    // parenthesis and two further the first argument. Had the pattern's group been forwarded, an
    // Open token would stand there instead of the identifier x.
    size_t i = static_cast<size_t>(call - &out[0]) + 2;
    EXPECT_EQ(out[i].kind, TokenKind::Ident);
    EXPECT_EQ(out.text(i), "x");
}

// `#[$m]` with a `$m:meta` fragment: the meta arrives in an invisible group
// and is classified as if written out.
TEST(ProcessFunction, AttributeFromMetaFragment) {
    // {meta, retained text or nullptr for a rejection}
    struct MetaCase {
        const char* meta;
        const char* retained;
    };
    // An empty string and a null pointer mean different things: "" is an accepted attribute that
    // leaves nothing in front of the outer function, as both inline forms do, and nullptr is a
    // refusal.
    const MetaCase cases[] = {
        {"rustfmt::skip", "#[rustfmt::skip]"},
        {"allow(unused)", "#[allow(unused)]"},
        {"inline(always)", ""},
        {"inline", ""},
        {"must_use", nullptr},
    };
    for (const MetaCase& c : cases) {
        Rewrite r;
        Span s = r.context().call_site;
        // Only the # comes from the lexer. The bracket and the invisible group inside it are
        // opened by hand, because source text has no spelling for such a group.
        TokenStream item = r.lex_text("#");
        size_t bracket = item.open_group(Delimiter::Bracket, s, s);
        size_t group = item.open_group(Delimiter::None, s, s);
        item.append(r.lex_text(c.meta));
        item.close_group(group, s);
        item.close_group(bracket, s);
        item.append(r.lex_text("fn f() {}"));
        Result<Item> parsed = syntax::parse_single_item(item, r.context());
        ASSERT_TRUE(parsed.ok()) << c.meta;
        auto* function = syntax::node_if<ItemFn>(&parsed.value());
        ASSERT_TRUE(function) << c.meta;
        TokenStream out =
            process_function(r.feature(), std::move(*function), std::nullopt, r.context());
        std::string text = to_text(out);
        // Rejections have to leave the loop body here, since the code below joins c.retained to a
        // string and that is undefined for a null pointer.
        if (!c.retained) {
            EXPECT_NE(find(out, "compile_error"), nullptr) << c.meta << " gave " << text;
            continue;
        }
        EXPECT_EQ(find(out, "compile_error"), nullptr) << c.meta << " gave " << text;
        std::string head = r.text_of(std::string("#[inline(always)] ") + c.retained + " fn f");
        // Only the start of the output, up to the function's name, is compared. That is enough to
        // show whether the attribute was retained; the inner function, where a plain inline goes,
        // lies beyond it.
        EXPECT_EQ(text.substr(0, head.size()), head) << c.meta;
    }
}

TEST(ProcessFunction, Spans) {
    Rewrite r;
    TokenStream out = r.method("impl S {\n    fn m(&self, _: u8) -> u8 { 0 }\n}");
    const std::string call = "<call site>:1:1";
    // Template tokens.
    EXPECT_EQ(r.at(out[0].span), call);                       // #
    EXPECT_EQ(r.at(find(out, "inline")->span), call);
    EXPECT_EQ(r.at(find(out, "trait")->span), call);
    EXPECT_EQ(r.at(find(out, "Self")->span), call);
    EXPECT_EQ(r.at(find(out, "target_feature")->span), call);
    EXPECT_EQ(r.at(find(out, "non_camel_case_types")->span), call);
    EXPECT_EQ(r.at(find(out, "fn", 1)->span), call);  // the inner trait's
    // Copied and generated tokens; the outer function's `fn` and delimiters
    // are the user's, which the compiler's lints look at.
    EXPECT_EQ(r.at(find(out, "fn")->span), "t.rs:2:5");
    EXPECT_EQ(r.at(find(out, "m")->span), "t.rs:2:8");
    EXPECT_EQ(r.at(find(out, "_impl_m")->span), "t.rs:2:8");
    EXPECT_EQ(r.at(find(out, "__Impl_m__")->span), "t.rs:2:8");
    EXPECT_EQ(r.at(find(out, "__arg_1__")->span), "t.rs:2:17");
    EXPECT_EQ(r.at(find(out, "\"avx2\"")->span), "feature.rs:1:1");
    // The inner trait's and inner impl's `unsafe fn` are template, the
    // call's block is at the literal.
    EXPECT_EQ(r.at(find(out, "unsafe", 0)->span), call);
    EXPECT_EQ(r.at(find(out, "unsafe", 1)->span), call);
    EXPECT_EQ(r.at(find(out, "unsafe", 2)->span), "feature.rs:1:1");
    const Token* call_self = find(out, "self", 3);  // outer, declaration, inner, call
    ASSERT_NE(call_self, nullptr);
    EXPECT_EQ(r.at(call_self->span), "t.rs:2:11");
    // Finding no fifth self makes the count of four exact. The search is case sensitive, so Self
    // in the call's path does not count.
    EXPECT_EQ(find(out, "self", 4), nullptr);
    const Token* body = find(out, "0");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(r.at(body->span), "t.rs:2:32");

    // Free form: the test gate is template, the call's names are generated.
    out = r.free("#[test]\nfn t(_: u8, x: u8) {}");
    EXPECT_EQ(r.at(find(out, "cfg")->span), call);
    EXPECT_EQ(r.at(find(out, "test")->span), "t.rs:1:3");
    // The inner function's `unsafe` is template; the call's block is at the
    // literal, where the unsafe_code lint reports it.
    EXPECT_EQ(r.at(find(out, "unsafe", 0)->span), call);
    EXPECT_EQ(r.at(find(out, "unsafe", 1)->span), "feature.rs:1:1");
    EXPECT_EQ(r.at(find(out, "_impl_t", 1)->span), "t.rs:2:4");
    // The placeholder occurs first in the wrapper's parameters and then in the call, as the inner
    // function keeps the wildcard. Both of its uses checked in this test carry the wildcard's own
    // position, here column 6.
    EXPECT_EQ(r.at(find(out, "__arg_0__", 1)->span), "t.rs:2:6");
    EXPECT_EQ(r.at(find(out, "x", 2)->span), "t.rs:2:13");
}

// Every token of the output, a `^` after each one that keeps a span of the
// input (or of a generated name) rather than the call site.
std::string span_marks(const TokenStream& out, Span call_site) {
    std::string marks;
    for (size_t i = 0; i < out.size(); ++i) {
        const Token& t = out[i];
        // Each token is separated by a space, so operators appear split: an arrow copied from the
        // input reads "-^ >^", and a path separator made by the rewriting reads ": :".
        if (!marks.empty()) marks += ' ';
        switch (t.kind) {
            case TokenKind::Ident: marks += out.text(i); break;
            case TokenKind::Literal: marks += out.text(i); break;
            case TokenKind::Punct: marks += t.punct(); break;
            case TokenKind::Open: marks += "([{«"[static_cast<int>(t.delimiter)]; break;
            case TokenKind::Close: marks += ")]}»"[static_cast<int>(t.delimiter)]; break;
        }
        if (!(t.span == call_site)) marks += '^';
    }
    return marks;
}

TEST(ProcessFunction, SpanOfEveryToken) {
    // The call's `unsafe` and its braces are at the literal, unless the
    // caller (the dispatcher) keeps them at the call site; nothing else
    // moves with that choice.
    for (bool unsafe_at_call_site : {false, true}) {
        Rewrite r;
        r.unsafe_at_call_site = unsafe_at_call_site;
        Span call = r.context().call_site;
        // These two strings hold the whole difference between the two runs: three tokens, the
        // unsafe and its two braces, lose their mark when they move to the call site. The rest of
        // the expected text is shared, so any other change fails in at least one run.
        const std::string block = unsafe_at_call_site ? "unsafe {" : "unsafe^ {^";
        const std::string end = unsafe_at_call_site ? "}" : "}^";
        // Copied and generated delimiters are told apart here. The wrapper's parentheses and body
        // braces are the user's and marked, while the inner function's parentheses and the angle
        // brackets around generics are not, even though the parameters between them are. The inner
        // body's braces are the user's again.
        EXPECT_EQ(span_marks(r.free("fn f<T: Copy>(x: T, _: u8) -> T where T: Default { x }"), call),
                  "# [ inline ( always ) ] fn^ f^ < T^ :^ Copy^ > (^ x^ :^ T^ , __arg_1__^ :^ u8^ )^ "
                  "-^ >^ T^ where^ T^ :^ Default^ {^ "
                  "# [ target_feature ( enable = \"avx2\"^ ) ] unsafe fn _impl_f^ < T^ :^ Copy^ > "
                  "( x^ :^ T^ , _^ :^ u8^ ) -^ >^ T^ where^ T^ :^ Default^ {^ x^ }^ " +
                      block + " _impl_f^ : : < T^ > ( x^ , __arg_1__^ ) " + end + " }^");
        // The block's type S<'a> is copied whole, so its angle brackets are marked. The list after
        // the trait's name is rendered anew from the generics, so there only the lifetime's two
        // tokens, the quote and the name, are marked.
        EXPECT_EQ(span_marks(r.method("impl<'a> S<'a> { #[test] fn m(&mut self) {} }"), call),
                  "# [ inline ( always ) ] #^ [^ test^ ]^ fn^ m^ (^ &^ mut^ self^ )^ {^ "
                  "# [ allow ( non_camel_case_types ) ] trait __Impl_m__^ < '^ a^ > { "
                  "unsafe fn _impl_m^ ( &^ mut^ self^ ) ; } "
                  "impl < '^ a^ > __Impl_m__^ < '^ a^ > for S^ <^ '^ a^ >^ { "
                  "# [ target_feature ( enable = \"avx2\"^ ) ] unsafe fn _impl_m^ ( &^ mut^ self^ ) "
                  "{^ }^ } " +
                      block + " < Self as __Impl_m__^ < '^ a^ > > : : _impl_m^ ( self^ ) " + end + " }^");
    }
}

// {source, method form, message, start, end}
struct Rejection {
    const char* input;
    bool method;
    const char* message;
    // Both ends name the start of a token: the first and the last one of the refused range. For
    // extern "C" the end is 1:8, where the literal begins, not 1:10, where it stops; for args: ...
    // it is 1:21, the last of the three dots.
    const char* start;
    const char* end;
};

TEST(ProcessFunction, Rejections) {
    // Qualifiers are looked at before parameters, so const fn f(&self) is reported at const with
    // the general message. When several qualifiers are wrong, the one written first in these cases
    // is reported alone: const async points at const, and async extern "C" at async.
    const Rejection cases[] = {
        {"const fn f() {}", false, kGeneral, "1:1", "1:1"},
        {"const async fn f() {}", false, kGeneral, "1:1", "1:1"},
        {"async extern \"C\" fn f() {}", false, kGeneral, "1:1", "1:1"},
        {"extern \"C\" fn f() {}", false, kGeneral, "1:1", "1:8"},
        {"extern fn f() {}", false, kGeneral, "1:1", "1:1"},
        {"const fn f(&self) {}", false, kGeneral, "1:1", "1:1"},
        {"fn f(x: u8, ...) {}", false, kGeneral, "1:13", "1:15"},
        {"fn f(x: u8, args: ...) {}", false, kGeneral, "1:13", "1:21"},
        // Receivers: attribute, then explicit type, then the missing impl.
        {"fn f(#[a] self: Box<Self>) {}", false, kGeneral, "1:6", "1:9"},
        {"fn f(self: Box<Self>) {}", false, kGeneral, "1:10", "1:10"},
        {"fn f(&self) {}", false, kImplMessage, "1:6", "1:7"},
        {"fn f(mut self) {}", false, kImplMessage, "1:6", "1:10"},
        {"fn f(&'a mut self, x: u8) {}", false, kImplMessage, "1:6", "1:14"},
        {"impl S { fn f(#[a] &self) {} }", true, kGeneral, "1:15", "1:18"},
        {"impl S { fn f(self: Box<Self>) {} }", true, kGeneral, "1:19", "1:19"},
        {"impl S { fn f(self: Self) {} }", true, kGeneral, "1:19", "1:19"},
        // Typed parameters.
        {"fn f(#[cfg(x)] a: u8) {}", false, kGeneral, "1:6", "1:14"},
        {"fn f((a, b): (u8, u8)) {}", false, kGeneral, "1:6", "1:21"},
        {"fn f(&x: &u8) {}", false, kGeneral, "1:6", "1:11"},
        {"fn f(_: u8, S { x }: S) {}", false, kGeneral, "1:13", "1:22"},
        {"fn f(#[a] (a, b): (u8, u8)) {}", false, kGeneral, "1:6", "1:9"},
        // Parameters are checked before attributes, attributes in order.
        {"#[must_use] fn f((a, b): (u8, u8)) {}", false, kGeneral, "1:18", "1:33"},
        {"#[must_use] fn f(&self) {}", false, kImplMessage, "1:18", "1:19"},
        {"#[must_use] #[warn(x)] fn f() {}", false, kGeneral, "1:1", "1:11"},
        {"#[doc = \"a\"]\n#[inline(never)]\nfn f() {}", false, kGeneral, "2:1", "2:16"},
    };
    for (const Rejection& c : cases) {
        Rewrite r;
        TokenStream out = c.method ? r.method(c.input) : r.free(c.input);
        // A diagnostic is exactly ten tokens, with the message literal at index 8. This is an
        // ASSERT because the lines below index into the stream, and a wrong input kind yields an
        // empty one.
        ASSERT_EQ(out.size(), 10u) << c.input << " gave " << to_text(out);
        EXPECT_EQ(out.text(8), "\"" + std::string(c.message) + "\"") << c.input;
        // The first token carries the start of the refused range and the literal carries its end,
        // which is how one error can cover several tokens.
        EXPECT_EQ(r.at(out[0].span), std::string("t.rs:") + c.start) << c.input;
        EXPECT_EQ(r.at(out[8].span), std::string("t.rs:") + c.end) << c.input;
        // The check without the rewrite finds the same diagnostic.
        Result<Unit> checked = r.check(c.input, c.method);
        // check_rewritable has to report the same message and range as the rewriting, so a caller
        // may rely on it alone to learn whether a function would be refused.
        ASSERT_FALSE(checked.ok()) << c.input;
        EXPECT_EQ(checked.error().message, c.message) << c.input;
        EXPECT_EQ(r.at(checked.error().start), r.at(out[0].span)) << c.input;
        EXPECT_EQ(r.at(checked.error().end), r.at(out[8].span)) << c.input;
    }
}

TEST(ProcessFunction, AttributePass) {
    // {attribute, accepted}: accepted attributes other than inline are kept.
    struct AttributeCase {
        const char* attribute;
        bool accepted;
    };
    // Attributes are matched by the shape of their tokens, not by what they would mean to the
    // compiler. A raw r#inline or the long path to test is therefore refused, while the spaces in
    // inline( always ) make no difference because they are not tokens. Arguments must be in
    // parentheses, so allow[unused] is refused, and doc is taken with = but not with a list.
    const AttributeCase cases[] = {
        {"#[inline]", true},          {"#[inline(always)]", true},
        {"#[test]", true},            {"#[rustfmt::skip]", true},
        {"#[cfg(feature = \"x\")]", true},
        {"#[allow(dead_code)]", true}, {"#[deny(warnings)]", true},
        {"#[doc = \"x\"]", true},      {"/** x */", true},
        {"#[inline(never)]", false},   {"#[inline(always, never)]", false},
        {"#[inline = \"always\"]", false},
        {"#[allow]", false},           {"#[cfg]", false},
        {"#[deny]", false},            {"#[doc]", false},
        {"#[doc(hidden)]", false},     {"#[test(x)]", false},
        {"#[rustfmt::skip(x)]", false}, {"#[rustfmt]", false},
        {"#[::rustfmt::skip]", true},  {"#[core::prelude::v1::test]", false},
        {"#[must_use]", false},        {"#[warn(unused)]", false},
        {"#[cfg_attr(x, inline)]", false},
        {"#[target_feature(enable = \"avx\")]", false},
        {"#[allow::x(y)]", false},     {"#[r#inline]", false},
        {"#[forbid(unsafe_code)]", false},
        // Tokens after the path or the group make it none of the forms.
        {"#[inline extra]", false},    {"#[inline(always) extra]", false},
        {"#[inline::]", false},        {"#[test extra]", false},
        {"#[cfg(x) y]", false},        {"#[rustfmt::skip::]", false},
        {"#[inline()]", false},        {"#[inline((always))]", false},
        {"#[inline(r#always)]", false}, {"#[inline( always )]", true},
        {"#[unsafe(inline)]", false},  {"#[unsafe(allow(unused))]", false},
        {"#[inline[always]]", false},  {"#[inline{always}]", false},
        {"#[allow[unused]]", false},
    };
    for (const AttributeCase& c : cases) {
        Rewrite r;
        std::string input = std::string(c.attribute) + "\nfn f() {}";
        TokenStream out = r.free(input);
        // Both conditions are needed: the name shows that there is an error, and the size shows
        // that nothing else was produced with it.
        bool rejected = out.size() == 10u && find(out, "compile_error") != nullptr;
        EXPECT_EQ(!rejected, c.accepted) << c.attribute << " gave " << to_text(out);
        EXPECT_EQ(r.check(input, false).ok(), c.accepted) << c.attribute;
        if (rejected) {
            // The reported range begins at the # of the attribute, not at the part of it that did
            // not match.
            EXPECT_EQ(r.at(out[0].span), "t.rs:1:1") << c.attribute;
        }
    }
}

TEST(Generics, Renderings) {
    // {impl generics, declared list, generic arguments, turbofish, where clause}
    struct GenericsCase {
        // Source text of the whole block; the remaining fields are what each renderer should give
        // for its generics. An empty string means that the renderer writes no tokens at all, not
        // an empty pair of brackets.
        const char* impl;
        const char* declared;
        const char* args;
        const char* turbofish;
        const char* where_clause;
    };
    // Lifetimes are moved to the front, with the order kept among them and among the other
    // parameters, so T, 'a, N, 'b is rendered as 'a, 'b, T, N. Defaults such as = u8 are dropped,
    // and bounds and attributes appear only in the declared list. The turbofish leaves lifetimes
    // out and is empty when nothing else is left. A where without predicates disappears, while a
    // trailing comma after one is kept.
    const GenericsCase cases[] = {
        {"impl S {}", "", "", "", ""},
        {"impl<> S {}", "", "", "", ""},
        {"impl<T> S where {}", "<T>", "<T>", "::<T>", ""},
        {"impl<'a> S {}", "<'a>", "<'a>", "", ""},
        {"impl<T: Clone = u8, 'a: 'b, #[cfg(x)] const N: usize = 3, 'b> S where T: 'a, {}",
         "<'a: 'b, 'b, T: Clone, #[cfg(x)] const N: usize>", "<'a, 'b, T, N>", "::<T, N>",
         "where T: 'a,"},
        {"impl<T: Into<u8>, U: ?Sized + Send> S {}", "<T: Into<u8>, U: ?Sized + Send>",
         "<T, U>", "::<T, U>", ""},
        {"impl<#[cfg(x)] T> S {}", "<#[cfg(x)] T>", "<T>", "::<T>", ""},
    };
    for (const GenericsCase& c : cases) {
        Rewrite r;
        Item item = r.parse(c.impl);
        auto* impl_block = syntax::node_if<ItemImpl>(&item);
        ASSERT_TRUE(impl_block) << c.impl;
        // The renderers write into the stream they are given, so each has its own and the four
        // results can be compared separately.
        TokenStream declared, args, turbofish, where_clause;
        render_declared_params(impl_block->generics, declared, r.context());
        render_generic_args(impl_block->generics, args, r.context());
        render_turbofish(impl_block->generics, turbofish, r.context());
        render_where_clause(impl_block->generics, where_clause);
        EXPECT_EQ(to_text(declared), r.text_of(c.declared)) << c.impl;
        EXPECT_EQ(to_text(args), r.text_of(c.args)) << c.impl;
        EXPECT_EQ(to_text(turbofish), r.text_of(c.turbofish)) << c.impl;
        EXPECT_EQ(to_text(where_clause), r.text_of(c.where_clause)) << c.impl;
    }
}

}  // namespace
}  // namespace tf

namespace tf {
namespace {

// `s` with the tree that starts at `wrapped` put inside an invisible group,
// as macro expansion leaves a fragment.
TokenStream wrap_tree(const TokenStream& s, size_t wrapped, Span span) {
    TokenStream out;
    // Stack of the indices that open_group returned for the copied groups. They are positions in
    // the output; input indices would not do, because the inserted group shifts the tokens after
    // it by one.
    std::vector<size_t> open;
    size_t invisible = 0;
    // This is the index just past the tree, so wrapped must name a token that starts one: a single
    // token or an opening delimiter. In f ( x ), with indices 0 to 3, wrapping 1 gives end 4 and
    // encloses the parentheses with their content, while wrapping 2 gives end 3 and encloses x
    // alone.
    size_t invisible_end = s.tree_end(wrapped);
    for (size_t i = 0; i < s.size(); ++i) {
        // The invisible group opens before the token at this index is copied and closes, at the
        // bottom of the loop, after the last token of the tree. A wrapped group's own closing
        // token is thus written first and the nesting holds.
        if (i == wrapped) invisible = out.open_group(Delimiter::None, span, span);
        const Token& t = s[i];
        switch (t.kind) {
            case TokenKind::Ident: out.push_ident(s.text(i), t.span, t.raw); break;
            case TokenKind::Punct:
                out.push_punct(t.punct(), t.spacing, t.span);
                break;
            case TokenKind::Literal: out.push_literal(s.text(i), t.span); break;
            case TokenKind::Open:
                open.push_back(out.open_group(t.delimiter, t.span, t.whole_span));
                break;
            case TokenKind::Close:
                out.close_group(open.back(), t.span);
                open.pop_back();
                break;
        }
        if (i + 1 == invisible_end) out.close_group(invisible, span);
    }
    return out;
}

// Whatever tree of a function arrives as a fragment, the rewriting either
// gives one item or one compile error, and never fails on the way.
TEST(ProcessFunction, InvisibleGroupAroundAnyTree) {
    // The sources mix forms that are rewritten, forms that are refused, such as the (a, b)
    // parameter, and unsafe functions that just gain the attribute, so that groups end up around
    // parts of each kind.
    const char* sources[] = {
        "#[inline] #[doc = \"d\"] pub(crate) fn f<'a, T: Copy, const N: usize>"
        "(mut x: &'a [T; N], _: u8, ref y @ _: u16, (a, b): (u8, u8)) -> T where T: Default"
        " { #![allow(unused)] x[0] }",
        "impl<'b, T> S<'b, T> where T: Clone { #[test] pub fn m(&'b mut self, _: T, z: u8) -> u8"
        " { z } fn n(mut self) {} unsafe fn u(self: Box<Self>) {} }",
        "const async unsafe extern \"C\" fn v(x: u8, ...) {}",
    };
    for (const char* source : sources) {
        Rewrite r;
        TokenStream tokens = r.lex_text(source);
        for (size_t i = 0; i < tokens.size(); ++i) {
            // A closing delimiter starts no tree. Its group is already covered by the index of the
            // opening one.
            if (tokens[i].kind == TokenKind::Close) continue;
            TokenStream input = wrap_tree(tokens, i, r.context().call_site);
            Result<Item> parsed = syntax::parse_single_item(input, r.context());
            // The parser may refuse an item with a group in this position, and that does not count
            // as a failure. What the test demands concerns the inputs that do parse.
            if (!parsed) continue;
            std::vector<TokenStream> outputs;
            if (auto* function = syntax::node_if<ItemFn>(&parsed.value())) {
                outputs.push_back(process_function(r.feature(), std::move(*function),
                                                   std::nullopt, r.context()));
            } else if (auto* impl_block = syntax::node_if<ItemImpl>(&parsed.value())) {
                for (syntax::ImplItem& member : impl_block->items) {
                    auto* method = syntax::node_if<ImplItemFn>(&member);
                    if (!method) continue;
                    // Each method of the block is rewritten, not just the first. The context is
                    // built from the block's generics and self type once per method, so neither
                    // may be moved out of the block inside this loop.
                    ItemFn function = method_as_function(std::move(*method));
                    outputs.push_back(process_function(
                        r.feature(), std::move(function),
                        ImplContext{impl_block->generics, impl_block->self_ty}, r.context()));
                }
            }
            for (const TokenStream& out : outputs) {
                if (find(out, "compile_error") != nullptr) {
                    // The error must be the whole output: ten tokens, with no half-finished
                    // function beside it.
                    EXPECT_EQ(out.size(), 10u) << to_text(input);
                    continue;
                }
                // Free functions are put in an impl block here too. A function without a receiver
                // is valid there as well, so one check serves both kinds of output.
                std::string impl_text = "impl S { " + to_text(out) + " }";
                EXPECT_TRUE(syntax::parse_single_item(r.keep(r.lex_text(impl_text)), r.context()).ok())
                    << to_text(input) << " gave " << to_text(out);
            }
        }
    }
}

}  // namespace
}  // namespace tf
