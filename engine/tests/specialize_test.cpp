// #[unsafe_target_feature_specialize(...)]: feature lists, copy names, the
// cfg attribute of conditional copies, and copies beside diagnostics.
#include <gtest/gtest.h>

#include "container_fixture.h"
#include "entry/entry.h"
#include "specialize/feature_list.h"

namespace tf {
namespace {

using testing_support::compile_error_words;
using testing_support::CompileError;
using testing_support::Fixture;
using testing_support::tf_attr;

// The diagnostic expected below for a const fn and for a fn without a body; messages are compared
// whole.
constexpr const char* kUnsupported = "unsupported by #[unsafe_target_feature(...)]";

// Runs the macro once, in the constructor, and keeps the fixture beside the output because the
// spans in out are turned into locations through it.
struct Specialized {
    Fixture fixture;
    TokenStream out;
    Specialized(const std::string& args, const std::string& module) {
        // Arguments and module are lexed under different file names, so a location tells which of
        // them a token came from. This separate statement also puts the arguments first; two lex
        // calls in one argument list would run in unspecified order.
        TokenStream arg_tokens = fixture.lex("args", args);
        out = unsafe_target_feature_specialize(arg_tokens, fixture.lex("item", module),
                                               fixture.context());
    }
    std::string words() const { return Fixture::words_of(out); }
    std::vector<CompileError> errors() const { return fixture.errors(out); }
};

TEST(FeatureList, SplitsAtCommasAndRemovesOnlySpaces) {
    struct Case {
        const char* value;
        FeatureList expected;
    };
    // A value with n commas gives n + 1 entries, empty ones included, so "" is one empty name and
    // ",," is three. Spaces go even from inside a name, while tabs and newlines stay. Duplicates
    // are kept.
    const Case cases[] = {
        {"avx2", {"avx2"}},
        {"sse2, avx2", {"sse2", "avx2"}},
        {"avx2,", {"avx2", ""}},
        {"", {""}},
        {",,", {"", "", ""}},
        {" a v x 2 ", {"avx2"}},
        {"a\tb,\nc", {"a\tb", "\nc"}},
        {"sse2,sse2", {"sse2", "sse2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(feature_list(c.value), c.expected);
    }
}

TEST(Specialize, OneCopyPerArgumentWithItsOwnItemsFeatureAndGate) {
    Specialized s("\"sse2\", \"avx2\", conditional(\"avx512ifma\", nightly)",
                  "mod simd { "
                  "#[for_target_feature(\"sse2\")] const W: usize = 2; "
                  "#[for_target_feature(\"avx2\")] const W: usize = 4; "
                  "#[for_target_feature(\"avx512ifma\")] const W: usize = 8; "
                  "unsafe fn f() {} }");
    // Each const W lands in the copy whose feature its mark names, and the mark is gone from the
    // output. The unmarked f is in all three copies, each time under that copy's feature. The
    // constants get no feature attribute.
    EXPECT_EQ(s.words(),
              s.fixture.words("mod simd_sse2 { const W: usize = 2; " + tf_attr("\"sse2\"") +
                              " unsafe fn f() {} } "
                              "mod simd_avx2 { const W: usize = 4; " + tf_attr("\"avx2\"") +
                              " unsafe fn f() {} } "
                              "#[cfg(nightly)] mod simd_avx512ifma { const W: usize = 8; " +
                              tf_attr("\"avx512ifma\"") + " unsafe fn f() {} }"));
    EXPECT_TRUE(s.errors().empty());
}

TEST(Specialize, CopyNamesComeFromTheFeatureListWhileTheLiteralStaysAsWritten) {
    struct Case {
        const char* literal;
        const char* copy;
    };
    // The name is the module's name plus an underscore and the feature for each entry of the list:
    // "avx2," splits into avx2 and an empty entry and gives simd_avx2_, and ",," gives three
    // underscores. Escapes are decoded first, so avx\x32 gives simd_avx2. In the U+00B7 row the
    // C++ literal is split before b, a hex digit that would otherwise be read as part of the
    // escape.
    const Case cases[] = {
        {"\"sse2, avx2\"", "simd_sse2_avx2"},
        {"\"avx2,\"", "simd_avx2_"},
        {"\"\"", "simd_"},
        {"\"av x2\"", "simd_avx2"},
        {"\",,\"", "simd___"},
        {"r\"sse2,sse2\"", "simd_sse2_sse2"},
        {"\"avx\\x32\"", "simd_avx2"},
        {"\"n\\u{e9}on\"", "simd_n\xC3\xA9on"},
        // U+00B7 may continue an identifier, though it is punctuation.
        {"\"a\\u{b7}b\"", "simd_a\xC2\xB7" "b"},
        // A dot, as in SSE4.1, becomes an underscore in the name only.
        {"\"sse4.1\"", "simd_sse4_1"},
        {"\"sse2, sse4.1,sse4.2\"", "simd_sse2_sse4_1_sse4_2"},
        {"\".a..\"", "simd__a__"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        Specialized s(c.literal, "pub mod simd { unsafe fn f() {} }");
        // The attribute is expected with c.literal itself, so the spaces, escapes and raw quotes
        // that the name loses must survive there.
        EXPECT_EQ(s.words(), s.fixture.words(std::string("pub mod ") + c.copy + " { " +
                                             tf_attr(c.literal) + " unsafe fn f() {} }"));
        EXPECT_TRUE(s.errors().empty());
    }
}

TEST(Specialize, MarksSelectByTheDottedFeatureWhileTheNameHasAnUnderscore) {
    Specialized s("\"sse2\", \"sse2,sse4.1\"",
                  "mod simd { #[for_target_feature(\"sse4.1\")] const W: u8 = 4; "
                  "#[for_target_feature(\"sse4_1\")] const X: u8 = 0; }");
    // A mark has to equal an entry of the feature list, not a part of the copy's name: sse4.1
    // matches the second copy, while sse4_1 matches neither and X vanishes. A copy left without
    // items is still emitted, as an empty module.
    EXPECT_EQ(s.words(), s.fixture.words("mod simd_sse2 { } mod simd_sse2_sse4_1 { const W: u8 = 4; }"));
    EXPECT_TRUE(s.errors().empty());
}

TEST(Specialize, CopiesKeepTheModulesAttributesMarkersAndDeclarationForm) {
    struct Case {
        const char* args;
        const char* module;
        const char* expected;
    };
    // Without arguments the output is empty and the module itself is not emitted. Repeated
    // arguments give two modules of the same name and no diagnostic. A mark on the module itself
    // selects nothing and stays, even in the avx2 copy. The cfg follows the module's own
    // attributes and precedes its visibility.
    const Case cases[] = {
        {"", "mod simd { unsafe fn f() {} }", ""},
        {"\"avx2\", \"avx2\"", "mod simd;", "mod simd_avx2; mod simd_avx2;"},
        {"conditional(\"avx2\", nightly)", "pub unsafe mod simd;",
         "#[cfg(nightly)] pub unsafe mod simd_avx2;"},
        {"conditional(\"avx2\",)", "mod simd {}", "#[cfg()] mod simd_avx2 {}"},
        {"conditional(\"avx2\", any(a, b))",
         "/// Kernels.\n#[for_target_feature(\"sse2\")] #[allow(x)] pub(crate) mod simd { #![allow(y)] }",
         "#[doc = \" Kernels.\"] #[for_target_feature(\"sse2\")] #[allow(x)] #[cfg(any(a, b))] "
         "pub(crate) mod simd_avx2 { #![allow(y)] }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        Specialized s(c.args, c.module);
        EXPECT_EQ(s.words(), s.fixture.words(c.expected));
    }
}

TEST(Specialize, ArgumentsAndMarksFromMacroFragments) {
    // `$a:literal`, `$b:expr`, `$p:meta` and `$v:vis` fragments: the literals are looked
    // through for names and selection, the predicate is kept whole.
    Specialized s("__open \"sse2\" __close, conditional(__open \"avx2\" __close, __open all(x) __close)",
                  "__open pub __close mod simd { "
                  "#[for_target_feature(__open \"avx2\" __close)] const W: u8 = 8; unsafe fn f() {} }");
    // words() shows no invisible delimiters, so this comparison does not tell whether the groups
    // around pub and all(x) are still there.
    EXPECT_EQ(s.words(),
              s.fixture.words("pub mod simd_sse2 { " + tf_attr("\"sse2\"") + " unsafe fn f() {} } "
                              "#[cfg(all(x))] pub mod simd_avx2 { const W: u8 = 8; " +
                              tf_attr("\"avx2\"") + " unsafe fn f() {} }"));
    EXPECT_TRUE(s.errors().empty());
}

TEST(Specialize, MarksWrittenBeforeItemFragmentsSelect) {
    // `#[for_target_feature($f)] $item`: the mark applies to the item in the
    // group; a kept item that is printed back keeps its group, the
    // attributes before it outside.
    Specialized s("\"sse2\", \"avx2\"",
                  "mod simd { "
                  "#[for_target_feature(\"avx2\")] #[doc = \"d\"] __open const W: u8 = 8; __close "
                  "#[for_target_feature(\"sse2\")] __open #[inline] unsafe fn f() {} __close }");
    EXPECT_EQ(s.words(), s.fixture.words("mod simd_sse2 { " + tf_attr("\"sse2\"") +
                                         " #[inline] unsafe fn f() {} } "
                                         "mod simd_avx2 { #[doc = \"d\"] const W: u8 = 8; }"));
    EXPECT_TRUE(s.errors().empty());
    // words() leaves invisible delimiters out, so the group around the const has to be looked for
    // in the tokens, starting from doc, which the module text has once.
    size_t doc = 0;
    while (doc < s.out.size() && !(s.out[doc].kind == TokenKind::Ident && s.out.text(doc) == "doc")) ++doc;
    // When doc is not found, the index equals the size, and this stops the test before the reads
    // below go out of range.
    ASSERT_LT(doc + 4, s.out.size());
    EXPECT_EQ(s.out[doc + 4].kind, TokenKind::Open);  // doc = "d" ] then the group
    EXPECT_EQ(s.out[doc + 4].delimiter, Delimiter::None);
}

TEST(Specialize, TheCfgAttributeCarriesTheCallSiteTheLiteralAndThePredicatesSpans) {
    // The predicate brings parentheses of its own, which keep their source positions, next to the
    // generated ones of cfg, which get the call site.
    Specialized s("conditional(\"avx2\", all(nightly))", "mod simd;");
    // # [ cfg ( all ( nightly ) ) ] mod simd_avx2 ;
    ASSERT_GE(s.out.size(), 12u);
    const Fixture& f = s.fixture;
    const std::string call_site = f.call_site();
    EXPECT_EQ(f.location(s.out[0].span), call_site);                    // #
    EXPECT_EQ(f.location(s.out[1].span), call_site);                    // [
    EXPECT_EQ(f.location(s.out[2].span), f.at("args", "\"avx2\""));     // cfg
    EXPECT_EQ(s.out.text(2), "cfg");
    EXPECT_EQ(f.location(s.out[3].span), call_site);                    // (
    EXPECT_EQ(f.location(s.out[4].span), f.at("args", "all"));
    // Occurrence 1 is the second parenthesis, at column 24; the first, at column 12, belongs to
    // conditional.
    EXPECT_EQ(f.location(s.out[5].span), f.at("args", "(", 1));
    EXPECT_EQ(f.location(s.out[6].span), f.at("args", "nightly"));
    // The first closing parenthesis in the text is the predicate's, at column 32, since
    // conditional closes after it.
    EXPECT_EQ(f.location(s.out[7].span), f.at("args", ")"));
    EXPECT_EQ(f.location(s.out[8].span), call_site);                    // )
    EXPECT_EQ(f.location(s.out[9].span), call_site);                    // ]
    EXPECT_EQ(s.out.text(11), "simd_avx2");
    // Though renamed, the identifier keeps the span of simd in the module.
    EXPECT_EQ(f.location(s.out[11].span), f.at("item", "simd"));
}

TEST(Specialize, OnlyTheFirstFailingParseIsReported) {
    struct Case {
        const char* args;
        const char* item;
        const char* message;
        const char* file;
        const char* needle;
    };
    // In the first row both inputs are wrong and the error of the arguments is the one expected,
    // so it takes precedence over the module's. In the last row the needle is two words because
    // mod alone would be found at the start of the text.
    const Case cases[] = {
        {"sse2", "struct S;", "expected string literal", "args", "sse2"},
        {"\"sse2\"", "fn f() {}", "expected `mod`", "item", "fn"},
        {"\"sse2\"", "pub unsafe fn f() {}", "expected `mod`", "item", "fn"},
        {"\"sse2\"", "mod a {} mod b {}", "unexpected token", "item", "mod b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Specialized s(c.args, c.item);
        EXPECT_EQ(s.errors(),
                  (std::vector<CompileError>{{c.message, s.fixture.at(c.file, c.needle)}}));
        // The output is the diagnostic alone: a failed parse emits no copy.
        EXPECT_EQ(s.words(), s.fixture.words(compile_error_words(c.message)));
    }
}

TEST(Specialize, ARawItemIsReportedOncePerCopyAtTheCopysFirstToken) {
    // Syntax that the item parser keeps as a raw item.
    const std::string raw = "fn declared_only();";
    {
        Specialized s("\"sse2\", \"avx2\", conditional(\"avx512f\", nightly)",
                      "#[doc = \"d\"] mod simd { " + raw + " }");
        const std::string hash = s.fixture.at("item", "#");
        // The conditional copy begins with the same token as the others, because its cfg comes
        // after the module's doc attribute.
        EXPECT_EQ(s.errors(), (std::vector<CompileError>{{kUnsupported, hash},
                                                         {kUnsupported, hash},
                                                         {kUnsupported, hash}}));
    }
    {
        Specialized s("\"sse2\", conditional(\"avx2\", nightly)", "pub mod simd { " + raw + " }");
        // Without attributes the copies begin differently: the plain one with pub, the conditional
        // one with the generated #, whose span is the call site.
        EXPECT_EQ(s.errors(),
                  (std::vector<CompileError>{{kUnsupported, s.fixture.at("item", "pub")},
                                             {kUnsupported, s.fixture.call_site()}}));
        // The diagnostic replaces the whole copy, so neither the module nor its cfg gate appears.
        // A rejected const fn, in the next test, is instead reported inside a module that is still
        // emitted.
        EXPECT_EQ(s.words(), s.fixture.words(compile_error_words(kUnsupported) +
                                             compile_error_words(kUnsupported)));
    }
}

TEST(Specialize, AnUnnameableCopyIsReportedAtItsLiteralAndTheOthersAreEmitted) {
    struct Case {
        const char* literal;
        std::string message;
    };
    // Each message quotes the literal as written, then the name that was tried. A tab is shown as
    // \t in that name, while U+2014 appears there as itself and is given by code point in the
    // reason.
    const Case cases[] = {
        // The dot is replaced; the next fault is still found.
        {"\"sse4.1-x\"",
         "cannot name the copy of module `simd` for \"sse4.1-x\": `simd_sse4_1-x` is not a valid "
         "identifier (`-` cannot appear in an identifier)"},
        {"\"sse2,avx512vl+bw\"",
         "cannot name the copy of module `simd` for \"sse2,avx512vl+bw\": `simd_sse2_avx512vl+bw` "
         "is not a valid identifier (`+` cannot appear in an identifier)"},
        {"\"x86-64\"",
         "cannot name the copy of module `simd` for \"x86-64\": `simd_x86-64` is not a valid "
         "identifier (`-` cannot appear in an identifier)"},
        {"\"a\\tb\"",
         "cannot name the copy of module `simd` for \"a\\tb\": `simd_a\\tb` is not a valid "
         "identifier (a tab cannot appear in an identifier)"},
        {"\"a\\u{2014}b\"",
         "cannot name the copy of module `simd` for \"a\\u{2014}b\": `simd_a\xE2\x80\x94" "b` is "
         "not a valid identifier (the character U+2014 cannot appear in an identifier)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        // The unnameable argument stands between two good ones, which shows that the copies before
        // and after it are still made.
        const std::string args = std::string("\"sse2\", ") + c.literal + ", conditional(\"avx2\", nightly)";
        Specialized s(args, "mod simd { const fn f() {} }");
        const std::string error = compile_error_words(kUnsupported);
        // Copies and diagnostics side by side, in argument order: the
        // function's rejection inside each emitted copy, the name's at its
        // literal in place of its copy.
        EXPECT_EQ(s.words(), s.fixture.words("mod simd_sse2 { " + error + " } " +
                                             compile_error_words(c.message) +
                                             " #[cfg(nightly)] mod simd_avx2 { " + error + " }"));
        const std::string at_const = s.fixture.at("item", "const");
        EXPECT_EQ(s.errors(), (std::vector<CompileError>{{kUnsupported, at_const},
                                                         {c.message, s.fixture.at("args", c.literal)},
                                                         {kUnsupported, at_const}}));
    }
}

TEST(Specialize, ARawModuleNameSpoilsEveryCopy) {
    Specialized s("\"sse2\", conditional(\"avx2\", nightly)", "mod r#match {}");
    // The features are valid by themselves; the raw module name rules out each copy, and yet the
    // errors sit at the arguments' literals and not at the module's name.
    auto message = [](const char* feature) {
        return std::string("cannot name the copy of module `r#match` for \"") + feature +
               "\": `r#match_" + feature +
               "` is not a valid identifier (a raw identifier cannot take a suffix)";
    };
    EXPECT_EQ(s.errors(),
              (std::vector<CompileError>{{message("sse2"), s.fixture.at("args", "\"sse2\"")},
                                         {message("avx2"), s.fixture.at("args", "\"avx2\"")}}));
}

TEST(Specialize, EachCopyHasItsOwnLiteralWhereverTheRewriteWritesOne) {
    // The copies share one rewrite of the unmarked items, written with the
    // first copy's literal; the module's own literals of the same text, in
    // a body and in an item printed back, stay the module's in every copy.
    Specialized s("\"sse2\", \"avx2\", \"sse2\"",
                  "mod simd { #[test] fn t() {} unsafe fn u() {} "
                  "impl S { fn m(&self) { let _ = \"sse2\"; } } "
                  "const C: &str = \"sse2\"; mod inner { fn n() {} } "
                  "#[for_target_feature(\"sse2\")] fn k() {} }");
    const Fixture& f = s.fixture;
    // Each entry is text plus location, because the first and third arguments have the same text
    // and the module holds it too, so the place alone tells them apart.
    std::vector<std::string> literals;
    for (size_t i = 0; i < s.out.size(); ++i) {
        if (s.out[i].kind == TokenKind::Literal)
            literals.push_back(std::string(s.out.text(i)) + " " + f.location(s.out[i].span));
    }
    // "sse2" occurs three times in the module: in the body of m, in C and in the mark on k. The
    // third is not expected in the output, since marks are removed.
    const std::string body = "\"sse2\" " + f.at("item", "\"sse2\"", 0);
    const std::string constant = "\"sse2\" " + f.at("item", "\"sse2\"", 1);
    std::vector<std::string> expected;
    // Adds the literals of one copy in output order: seven, and an eighth where k is kept, so the
    // three copies hold 8 + 7 + 8 = 23.
    auto copy = [&](const std::string& literal, size_t nth, bool keeps_k) {
        const std::string own = literal + " " + f.at("args", literal, nth);
        // t's test gate and inner function, u, m, then the module's two,
        // n, and k where it is kept.
        for (const std::string& l : {own, own, own, own, body, constant, own}) expected.push_back(l);
        if (keeps_k) expected.push_back(own);
    };
    copy("\"sse2\"", 0, true);
    copy("\"avx2\"", 0, false);
    // Occurrence 1 in the arguments is at column 17. A copy that reused the first copy's literal
    // would have the right text but the location of column 1, and would fail here.
    copy("\"sse2\"", 1, true);
    EXPECT_EQ(literals, expected);
    EXPECT_TRUE(s.errors().empty());
}

TEST(Specialize, CopiesAreIndependent) {
    // Selection removes marks and rewriting consumes items in one copy; the
    // next copy still sees the module as written, marked items and the
    // rewrite of the others that the copies share alike.
    Specialized s("\"avx2\", \"avx2\", \"avx2\"",
                  "mod simd { #[for_target_feature(\"avx2\")] impl S { unsafe fn f() {} } "
                  "#[for_target_feature(\"avx2\")] unsafe fn g() {} "
                  "#[for_target_feature(\"sse2\")] unsafe fn dropped() {} "
                  "unsafe fn h() {} mod inner { #[for_target_feature(\"sse2\")] unsafe fn i() {} } }");
    // Marks on the module's direct items are resolved: the avx2 items lose theirs, and dropped is
    // left out. The mark inside inner stays and so does its function, so selection does not enter
    // nested modules. For the impl, the feature attribute goes on its function and not on the impl
    // itself.
    const std::string copy = "mod simd_avx2 { impl S { " + tf_attr("\"avx2\"") + " unsafe fn f() {} } " +
                             tf_attr("\"avx2\"") + " unsafe fn g() {} " + tf_attr("\"avx2\"") +
                             " unsafe fn h() {} mod inner { " + tf_attr("\"avx2\"") +
                             " #[for_target_feature(\"sse2\")] unsafe fn i() {} } }";
    // Equal arguments must give equal copies; a mark or an item used up by one copy would show as
    // a difference in a later one.
    EXPECT_EQ(s.words(), s.fixture.words(copy + " " + copy + " " + copy));
    EXPECT_TRUE(s.errors().empty());
}

}  // namespace
}  // namespace tf
