// Module rewriting: through #[unsafe_target_feature("avx2")] (no feature
// list) and as the specializer calls it (with a feature list, selecting by
// #[for_target_feature("...")]). `unsafe fn` items show where the function
// rewriter ran: it only adds the target-feature attribute to them.
#include "container/process_mod.h"
#include "specialize/selection.h"

#include <gtest/gtest.h>

#include "container_fixture.h"
#include "entry/entry.h"
#include "syntax/syntax.h"

namespace tf {
namespace {

using testing_support::Annotated;
using testing_support::compile_error_words;
using testing_support::CompileError;
using testing_support::Fixture;
using testing_support::tf_attr;

// Used as the expected message and, through compile_error_words, as the expected output.
constexpr const char* kUnsupported = "unsupported by #[unsafe_target_feature(...)]";
// Syntax that the item parser keeps as a raw item.
constexpr const char* kRawItem = "fn declared_only();";

// As the specializer calls it: the literal "avx2" and a feature list.
struct Selected {
    Fixture fixture;
    TokenStream out;
    Selected(const std::string& module, FeatureList features) {
        TokenStream literal_tokens = fixture.lex("literal", "\"avx2\"");
        ParseStream literal_input(literal_tokens, fixture.context());
        Result<syntax::LitStr> literal = syntax::parse_lit_str(literal_input);
        Result<syntax::ItemMod> parsed =
            syntax::parse_single_module(fixture.keep(fixture.lex("item", module)), fixture.context());
        if (!literal.ok() || !parsed.ok()) {
            ADD_FAILURE() << "fixture does not parse: " << module;
            return;
        }
        process_selected_mod(*literal, parsed.take(), features, fixture.context(), out);
    }
};

struct Case {
    const char* name;
    std::string module;
    std::string expected;
};

// Without a feature list nothing is selected or dropped. Functions are rewritten directly in a
// module, in nested modules and inside impl blocks, while structs, traits, macros and raw items
// come out as they went in. In the nested case f, three modules down, and g, in an impl beside
// module c, both gain the attribute, and the declaration `mod d;` is left alone.
TEST(ProcessMod, WithoutFeatureListRewritesFunctionsAndImplsAtAnyDepth) {
    const Case cases[] = {
        {"declaration", "mod m;", "mod m;"},
        {"other kinds pass through, marks not looked at",
         "pub mod m { struct S; trait T { fn f(&self); } use a::b; m!(); "
         "#[for_target_feature(\"sse2\")] unsafe fn f() {} }",
         "pub mod m { struct S; trait T { fn f(&self); } use a::b; m!(); " + tf_attr() +
             " #[for_target_feature(\"sse2\")] unsafe fn f() {} }"},
        {"raw item passes through", "mod m { " + std::string(kRawItem) + " }",
         "mod m { " + std::string(kRawItem) + " }"},
        {"attributes stay in place",
         "#[doc = \"d\"] pub(crate) unsafe mod m { #![allow(unused)] unsafe fn f() {} }",
         "#[doc = \"d\"] pub(crate) unsafe mod m { #![allow(unused)] " + tf_attr() +
             " unsafe fn f() {} }"},
        {"nested modules and impl blocks",
         "mod a { mod b { mod c { unsafe fn f() {} } impl S { unsafe fn g() {} } } mod d; }",
         "mod a { mod b { mod c { " + tf_attr() + " unsafe fn f() {} } impl S { " + tf_attr() +
             " unsafe fn g() {} } } mod d; }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Annotated a(c.module);
        EXPECT_EQ(Fixture::words_of(a.out), a.fixture.words(c.expected));
        // The word comparison covers the text; this check makes sure that no compile error is in
        // the output either.
        EXPECT_TRUE(a.fixture.errors(a.out).empty());
    }
}

// One item's error does not stop the others. The unsafe impl is replaced by an error where it
// stood, module n keeps its header and braces around the error for its const fn, and g after them
// is still rewritten.
TEST(ProcessMod, AnItemsDiagnosticStaysInItsPlaceAndTheWalkGoesOn) {
    Annotated a("mod m { unsafe impl Send for S {} mod n { const fn f() {} } unsafe fn g() {} }");
    EXPECT_EQ(Fixture::words_of(a.out),
              a.fixture.words("mod m { " + compile_error_words(kUnsupported) + " mod n { " +
                              compile_error_words(kUnsupported) + " } " + tf_attr() +
                              " unsafe fn g() {} }"));
    // The same message appears twice, so the positions show which item each error belongs to, the
    // impl's first.
    EXPECT_EQ(a.fixture.errors(a.out),
              (std::vector<CompileError>{{kUnsupported, a.fixture.at("item", "unsafe")},
                                         {kUnsupported, a.fixture.at("item", "const")}}));
}

struct SelectCase {
    const char* name;
    std::string module;
    // The list is copied for each case, since Selected moves its own copy on into process_mod.
    FeatureList features;
    std::string expected;
};

// An item with marks is kept if the strings of all its marks are in the list, and an item without
// marks is always kept. The marks of a kept item are removed, its other attributes stay, and it is
// then rewritten as usual. Selection covers the direct items of the outer module: in a nested
// module that is kept, the marks on inner items remain as plain attributes.
TEST(ProcessMod, FeatureListKeepsOrDropsItemsByTheirMarks) {
    // X is defined three times under different marks. Each list with one of these features leaves
    // a single X, and `neon` leaves none, so only the unmarked Y remains.
    const std::string three =
        "mod m { #[for_target_feature(\"sse2\")] const X: u8 = 1; "
        "#[for_target_feature(\"avx2\")] const X: u8 = 2; "
        "#[for_target_feature(\"avx512ifma\")] const X: u8 = 3; const Y: u8 = 0; }";
    // An unrelated attribute between the two marks checks that removing them does not disturb it.
    const std::string two_marks =
        "mod m { #[for_target_feature(\"sse2\")] #[inline] #[for_target_feature(\"avx2\")] "
        "unsafe fn f() {} }";
    // Values are compared after unescaping: `"avx\x32"` means avx2 and matches, while the raw
    // string `r"avx\x32"` keeps its backslash and does not. A mark has to be the plain name, with
    // or without a leading `::`, followed by a delimited argument; a longer path, a raw
    // identifier, generic arguments, `=` or an `unsafe(...)` wrapper make it an ordinary attribute
    // that stays. Marks are read from left to right, and the first unlisted one drops the item
    // before a later malformed one is looked at.
    const SelectCase cases[] = {
        {"declaration", "mod m;", {"avx2"}, "mod m;"},
        {"one of three (sse2)", three, {"sse2"}, "mod m { const X: u8 = 1; const Y: u8 = 0; }"},
        {"one of three (avx2)", three, {"avx2"}, "mod m { const X: u8 = 2; const Y: u8 = 0; }"},
        {"none of three", three, {"neon"}, "mod m { const Y: u8 = 0; }"},
        {"two marks, both listed", two_marks, {"avx2", "sse2"},
         "mod m { " + tf_attr() + " #[inline] unsafe fn f() {} }"},
        {"two marks, one listed", two_marks, {"avx2"}, "mod m { }"},
        {"any delimiter, leading ::",
         "mod m { #[for_target_feature[\"avx2\"]] const A: u8 = 0; "
         "#[for_target_feature{\"avx2\"}] const B: u8 = 0; "
         "#[::for_target_feature(\"avx2\")] const C: u8 = 0; "
         "#[for_target_feature(r\"avx\\x32\")] const D: u8 = 0; "
         "#[for_target_feature(\"avx\\x32\")] const E: u8 = 0; }",
         {"avx2"},
         "mod m { const A: u8 = 0; const B: u8 = 0; const C: u8 = 0; const E: u8 = 0; }"},
        {"not selection attributes",
         "mod m { #[for_target_feature] const A: u8 = 0; "
         "#[for_target_feature = \"sse2\"] const B: u8 = 0; "
         "#[a::for_target_feature(\"sse2\")] const C: u8 = 0; "
         "#[r#for_target_feature(\"sse2\")] const D: u8 = 0; "
         "#[unsafe(for_target_feature(\"sse2\"))] const E: u8 = 0; "
         "#[for_target_feature::<T>(\"sse2\")] const F: u8 = 0; "
         "mod n { #![for_target_feature(\"sse2\")] } }",
         {"avx2"},
         "mod m { #[for_target_feature] const A: u8 = 0; "
         "#[for_target_feature = \"sse2\"] const B: u8 = 0; "
         "#[a::for_target_feature(\"sse2\")] const C: u8 = 0; "
         "#[r#for_target_feature(\"sse2\")] const D: u8 = 0; "
         "#[unsafe(for_target_feature(\"sse2\"))] const E: u8 = 0; "
         "#[for_target_feature::<T>(\"sse2\")] const F: u8 = 0; "
         "mod n { #![for_target_feature(\"sse2\")] } }"},
        {"compared byte for byte",
         "mod m { #[for_target_feature(\"AVX2\")] const A: u8 = 0; "
         "#[for_target_feature(\"avx2\")] const B: u8 = 0; }",
         {"avx2"},
         "mod m { const B: u8 = 0; }"},
        // `#[for_target_feature($f)]` with `$f:literal`, `$i:item`, `#[$m]`
        // with `$m:meta`.
        {"marks and items from macro fragments",
         "mod m { #[for_target_feature(__open \"avx2\" __close)] const A: u8 = 0; "
         "#[for_target_feature(__open \"sse2\" __close)] const B: u8 = 0; "
         "__open #[for_target_feature(\"sse2\")] const C: u8 = 0; __close "
         "__open #[for_target_feature(\"avx2\")] const D: u8 = 0; __close "
         "#[__open for_target_feature(\"sse2\") __close] const E: u8 = 0; "
         "#[__open for_target_feature(\"avx2\") __close] const F: u8 = 0; }",
         {"avx2"},
         "mod m { const A: u8 = 0; const D: u8 = 0; const F: u8 = 0; }"},
        {"a literal with a comma or a space never matches",
         "mod m { #[for_target_feature(\"sse2,avx2\")] const A: u8 = 0; "
         "#[for_target_feature(\" avx2\")] const B: u8 = 0; }",
         {"sse2", "avx2"},
         "mod m { }"},
        {"empty literal, empty entry",
         "mod m { #[for_target_feature(\"\")] const A: u8 = 0; }", {"avx2", ""},
         "mod m { const A: u8 = 0; }"},
        {"empty literal, no empty entry",
         "mod m { #[for_target_feature(\"\")] const A: u8 = 0; }", {"avx2"}, "mod m { }"},
        {"unlisted mark first hides a malformed one",
         "mod m { #[for_target_feature(\"sse2\")] #[for_target_feature(1)] const A: u8 = 0; }",
         {"avx2"}, "mod m { }"},
        {"nested module selected whole, its marks and raw items untouched",
         "mod m { #[for_target_feature(\"avx2\")] mod n { #[for_target_feature(\"sse2\")] "
         "unsafe fn f() {} " + std::string(kRawItem) + " } }",
         {"avx2"},
         "mod m { mod n { " + tf_attr() + " #[for_target_feature(\"sse2\")] unsafe fn f() {} " +
             std::string(kRawItem) + " } }"},
        {"nested module dropped whole",
         "mod m { #[for_target_feature(\"sse2\")] mod n { " + std::string(kRawItem) + " } }",
         {"avx2"}, "mod m { }"},
        {"kept items are rewritten, inner attributes stay",
         "#[cfg(x)] mod m { #![allow(unused)] impl S { unsafe fn f() {} } }", {"avx2"},
         "#[cfg(x)] mod m { #![allow(unused)] impl S { " + tf_attr() + " unsafe fn f() {} } }"},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture is made for each case, so no source or output carries over from one case
        // to the next.
        Selected s(c.module, c.features);
        EXPECT_EQ(Fixture::words_of(s.out), s.fixture.words(c.expected));
        EXPECT_TRUE(s.fixture.errors(s.out).empty());
    }
}

struct SelectErrorCase {
    std::string module;
    const char* message;
    // Searched for in the module's source, so it has to be specific enough to hit the right token.
    // The stray x is written as `x)` because a bare x would first match inside avx2.
    const char* needle;
    size_t nth = 0;
};

// With a feature list, a raw item directly in the module and a malformed mark are both fatal: the
// whole module gives way to one error. A raw item is blamed on the module's first token, be it
// `#`, `pub`, `unsafe` or `mod`, and a bad mark on the token inside it that does not fit, or on
// its closing delimiter if it is empty.
TEST(ProcessMod, FeatureListErrorsReplaceTheWholeModule) {
    const std::string raw = kRawItem;
    // The last two cases show the reading order. A listed mark lets the check go on to the
    // malformed one behind it, and a malformed mark in front is reported even though the next mark
    // is unlisted and would have dropped the item.
    const SelectErrorCase cases[] = {
        {"#[doc = \"d\"] pub mod m { unsafe fn f() {} " + raw + " }", kUnsupported, "#"},
        {"pub unsafe mod m { " + raw + " unsafe fn f() {} }", kUnsupported, "pub"},
        {"unsafe mod m { " + raw + " }", kUnsupported, "unsafe"},
        {"mod m { " + raw + " }", kUnsupported, "mod"},
        // A raw item has no attribute list: its marks cannot drop it.
        {"mod m { #[for_target_feature(\"sse2\")] " + raw + " }", kUnsupported, "mod"},
        {"mod m { #[for_target_feature()] const A: u8 = 0; }",
         "unexpected end of input, expected string literal", ")"},
        {"mod m { #[for_target_feature[]] const A: u8 = 0; }",
         "unexpected end of input, expected string literal", "]"},
        {"mod m { #[for_target_feature(avx2)] const A: u8 = 0; }", "expected string literal",
         "avx2"},
        {"mod m { #[for_target_feature(\"avx2\" x)] const A: u8 = 0; }", "unexpected token", "x)"},
        {"mod m { #[for_target_feature(\"avx2\", )] const A: u8 = 0; }", "unexpected token", ","},
        {"mod m { #[for_target_feature(\"avx2\")] #[for_target_feature(1)] const A: u8 = 0; }",
         "expected string literal", "1"},
        {"mod m { #[for_target_feature(1)] #[for_target_feature(\"sse2\")] const A: u8 = 0; }",
         "expected string literal", "1"},
    };
    for (const SelectErrorCase& c : cases) {
        SCOPED_TRACE(c.module);
        Selected s(c.module, {"avx2"});
        // Exactly one error may appear, at the place of the needle.
        EXPECT_EQ(s.fixture.errors(s.out),
                  (std::vector<CompileError>{{c.message, s.fixture.at("item", c.needle, c.nth)}}));
        // Nothing but the error may be left, not even the module's header or its outer attributes.
        EXPECT_EQ(Fixture::words_of(s.out), s.fixture.words(compile_error_words(c.message)));
    }
}

TEST(ProcessMod, DeepNestingIsWalkedWithoutNativeRecursion) {
    // Each level of the walk is a heap frame; only the parser's own bound
    // limits the depth.
    const int depth = 100;
    // Both strings grow together, so the expected output differs from the input only by the
    // attribute in front of the innermost function.
    std::string module, expected;
    for (int i = 0; i < depth; ++i) module += "mod m { ";
    // Copies the openings before the function is appended to `module`; in the other order the
    // function would appear twice in the expected text.
    expected = module + tf_attr() + " unsafe fn f() {} ";
    module += "unsafe fn f() {} ";
    // One closing brace for each level opened above keeps both texts balanced.
    for (int i = 0; i < depth; ++i) {
        module += "} ";
        expected += "} ";
    }
    Annotated a(module);
    EXPECT_EQ(Fixture::words_of(a.out), a.fixture.words(expected));
}

}  // namespace
}  // namespace tf
