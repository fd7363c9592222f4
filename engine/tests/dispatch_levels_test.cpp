// The x86-64 levels in #[target_feature_dispatch(...)]: what each expands
// to, what its copy is called, where its diagnostics point, and the error
// on a compiler that lacks some of its features.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_fixture.h"
#include "dispatch_fixture.h"
#include "dispatch/detectable_features.h"
#include "dispatch/levels.h"
#include "entry/entry.h"
#include "specialize/feature_list.h"
#include "specialize/specialize.h"
#include "specialize/specialize_args.h"

namespace tf {
namespace {

using testing_support::CompileError;
using testing_support::Dispatched;
using testing_support::Fixture;

constexpr const char* kV2 = "cmpxchg16b,popcnt,sse3,sse4.1,sse4.2,ssse3";
const std::string kV3 = std::string(kV2) + ",avx,avx2,bmi1,bmi2,f16c,fma,lzcnt,movbe,xsave";
const std::string kV4 = kV3 + ",avx512f,avx512bw,avx512cd,avx512dq,avx512vl";

struct Expanded {
    Fixture fixture;
    TokenStream tokens;
    Result<SpecializeArgs> parsed;
    std::optional<ExpandedArgs> expanded;
    Expanded(const std::string& args, unsigned minor)
        : tokens(fixture.lex("args", args)), parsed(parse_specialize_args(tokens, fixture.context())) {
        if (parsed) expanded.emplace(parsed->args, minor);
    }
};

std::string joined(const FeatureList& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) out += (i > 0 ? " " : "") + list[i];
    return out;
}

TEST(DispatchLevels, EachLevelExpandsToItsFeaturesAndNamesItsCopy) {
    struct Case {
        const char* args;
        std::string literal;  // the copy's, as the copies take it
        const char* name;     // what the copy is named after, space-separated
    };
    const Case cases[] = {
        {"\"x86-64-v2\"", kV2, "x86_64_v2"},
        {"\"x86-64-v3\"", kV3, "x86_64_v3"},
        {"\"x86-64-v4\"", kV4, "x86_64_v4"},
        // With other features, in the order written, each feature once.
        {"\"x86-64-v2,aes\"", std::string(kV2) + ",aes", "x86_64_v2 aes"},
        {"\"aes, x86-64-v2\"", std::string("aes,") + kV2, "aes x86_64_v2"},
        {"\"x86-64-v3,avx2,x86-64-v2\"", kV3, "x86_64_v3 avx2 x86_64_v2"},
        {"conditional(\"x86-64-v4\", feature = \"x\")", kV4, "x86_64_v4"},
        // A list without a level is left as written, spaces and repeats too.
        {"\"avx2, avx2\"", "avx2, avx2", "avx2 avx2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Expanded e(c.args, kNewestKnownRustMinor);
        ASSERT_TRUE(e.parsed);
        const ExpandedArgs& expanded = *e.expanded;
        ASSERT_EQ(expanded.args().size(), 1u);
        EXPECT_EQ(expanded.fault(0), nullptr);
        const SpecializeArg& arg = expanded.args()[0];
        EXPECT_EQ(arg.lit().value, c.literal);
        EXPECT_EQ(std::string(arg.lit().token.text(0)), "\"" + c.literal + "\"");
        // Diagnostics about the literal point at the one written.
        EXPECT_EQ(e.fixture.location(arg.lit().span()), e.fixture.at("args", "\""));
        EXPECT_EQ(joined(expanded.name_features(0)), c.name);
        EXPECT_EQ(arg.condition() != nullptr, e.parsed->args[0].condition() != nullptr);
    }
}

TEST(DispatchLevels, EveryLevelFeatureIsInTheTableForX86) {
    size_t count = 0;
    const Level* all = levels(&count);
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < all[i].feature_count; ++j) {
            SCOPED_TRACE(std::string(all[i].name) + ": " + std::string(all[i].features[j]));
            EXPECT_TRUE(feature_arches(all[i].features[j], kNewestKnownRustMinor).accepted & kArchX86);
        }
    }
}

// Too old a compiler, a level that does not exist, and a level beside
// another architecture's feature: one error at the literal as written.
TEST(DispatchLevels, FaultsNameTheLevelAtItsLiteral) {
    struct Case {
        const char* args;
        unsigned minor;
        const char* message;  // empty where there is none
    };
    const Case cases[] = {
        {"\"x86-64-v2\"", 63,
         "cannot dispatch on `x86-64-v2` with Rust 1.63: it needs Rust 1.69 or later, the first to both detect "
         "all of its features at run time and enable them in `target_feature`; Rust 1.63 lacks `cmpxchg16b` "
         "(1.69)"},
        {"\"x86-64-v3\"", 63,
         "cannot dispatch on `x86-64-v3` with Rust 1.63: it needs Rust 1.69 or later, the first to both detect "
         "all of its features at run time and enable them in `target_feature`; Rust 1.63 lacks `movbe` (1.67), "
         "`f16c` (1.68) and `cmpxchg16b` (1.69)"},
        {"\"x86-64-v3\"", 68,
         "cannot dispatch on `x86-64-v3` with Rust 1.68: it needs Rust 1.69 or later, the first to both detect "
         "all of its features at run time and enable them in `target_feature`; Rust 1.68 lacks `cmpxchg16b` "
         "(1.69)"},
        {"\"x86-64-v3\"", 69, ""},
        {"\"x86-64-v4\"", 88,
         "cannot dispatch on `x86-64-v4` with Rust 1.88: it needs Rust 1.89 or later, the first to both detect "
         "all of its features at run time and enable them in `target_feature`; Rust 1.88 lacks `avx512f` (1.89), "
         "`avx512bw` (1.89), `avx512cd` (1.89), `avx512dq` (1.89) and `avx512vl` (1.89)"},
        {"\"x86-64-v4\"", 89, ""},
        // The level's features, each once, whatever else the list holds;
        // a too new feature of the list is copy_arches' to report.
        {"conditional(\"avx2,x86-64-v3,x86-64-v2,avx512f\", x)", 67,
         "cannot dispatch on `x86-64-v3` with Rust 1.67: it needs Rust 1.69 or later, the first to both detect "
         "all of its features at run time and enable them in `target_feature`; Rust 1.67 lacks `f16c` (1.68) "
         "and `cmpxchg16b` (1.69)"},
        {"\"x86-64-v2,avx512f\"", 70, ""},
        {"\"x86-64-v2,neon\"", 95,
         "cannot dispatch on `x86-64-v2` and `neon` together: `x86-64-v2` is an x86 level, `neon` an aarch64 "
         "feature"},
        // `aes` is of both.
        {"\"x86-64-v2,aes\"", 95, ""},
        {"\"x86-64-v5\"", 95,
         "cannot dispatch on `x86-64-v5`: the x86-64 levels are `x86-64-v2`, `x86-64-v3` and `x86-64-v4`; the "
         "fallback serves the baseline, `x86-64`"},
        {"\"avx2,x86-64\"", 95,
         "cannot dispatch on `x86-64`: the x86-64 levels are `x86-64-v2`, `x86-64-v3` and `x86-64-v4`; the "
         "fallback serves the baseline, `x86-64`"},
        {"\"x86_64_v3\"", 95,
         "cannot dispatch on `x86_64_v3`: the x86-64 levels are `x86-64-v2`, `x86-64-v3` and `x86-64-v4`; the "
         "fallback serves the baseline, `x86-64`"},
        {"\"X86-64-V3\"", 95, ""},  // no level; copy_name_fault and copy_arches report it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " on 1." + std::to_string(c.minor));
        Expanded e(std::string("\"sse2\", ") + c.args, c.minor);
        ASSERT_TRUE(e.parsed);
        EXPECT_EQ(e.expanded->fault(0), nullptr);
        const Diagnostic* fault = e.expanded->fault(1);
        if (*c.message == '\0') {
            EXPECT_EQ(fault, nullptr) << fault->message;
            continue;
        }
        ASSERT_NE(fault, nullptr);
        EXPECT_EQ(fault->message, c.message);
        const std::string lit = std::string(c.args).substr(std::string(c.args).find('"'));
        EXPECT_EQ(e.fixture.location(fault->start), e.fixture.at("args", lit.substr(0, lit.find('"', 1) + 1)));
        EXPECT_EQ(e.fixture.location(fault->end), e.fixture.location(fault->start));
    }
}

std::string detections(const std::string& list) {
    std::string out;
    for (const std::string& feature : feature_list(list))
        out += (out.empty() ? "" : " && ") + std::string("::std::arch::is_x86_feature_detected!(\"") + feature +
               "\")";
    return out;
}

// The whole expansion, as the building compiler has it: each copy named
// after its level, compiled with the level's features, gated to x86,
// checked for each feature, and selected by the features' marks.
TEST(DispatchLevels, ALevelCopyIsCompiledAndCheckedForEachFeature) {
    if (building_rust_minor() < 69) GTEST_SKIP() << "the levels need Rust 1.69, this build's table is older";
    Dispatched d("\"x86-64-v3\", \"x86-64-v2,aes\"",
                 "mod simd {\n"
                 "    #[for_target_feature(\"avx2\")] const N: usize = 8;\n"
                 "    #[for_target_feature(\"aes\")] const N: usize = 4;\n"
                 "    #[for_target_feature(\"\")] const N: usize = 1;\n"
                 "    pub fn f() -> usize { N }\n"
                 "}");
    EXPECT_TRUE(d.errors().empty()) << d.errors()[0].message;
    const std::string x86 = "#[cfg(any(target_arch = \"x86\", target_arch = \"x86_64\"))]";
    const std::string v2_aes = std::string(kV2) + ",aes";
    // The copy's function as the specializer writes it for that literal.
    auto copy = [&](const std::string& name, const std::string& n, const std::string& literal) {
        return x86 + " pub(super) mod " + name + " { const N: usize = " + n +
               "; #[inline(always)] pub fn f() -> usize { #[target_feature(enable = \"" + literal +
               "\")] #[deny(unsafe_op_in_unsafe_fn)] #[allow(unused_unsafe)] unsafe fn _impl_f() -> usize { N } "
               "unsafe { _impl_f() } } }";
    };
    const std::vector<std::string> expected = {
        copy("simd_x86_64_v3", "8", kV3),
        copy("simd_x86_64_v2_aes", "4", v2_aes),
        x86 + " #[allow(dead_code)] #[inline(always)] pub(super) fn __detected_0() -> bool { " + detections(kV3) +
            " }",
        x86 + " #[allow(dead_code)] #[inline(always)] pub(super) fn __detected_1() -> bool { " +
            detections(v2_aes) + " }",
        "if __copies::__detected_0() { return __copies::simd_x86_64_v3::f(); } "
        "if __copies::__detected_1() { return __copies::simd_x86_64_v2_aes::f(); } "
        "super::simd_fallback::f()",
        x86 + " #[doc = \" The functions of `simd_x86_64_v3`, run only where the processor has its features.\"]",
    };
    for (const std::string& part : expected) EXPECT_TRUE(d.has(part)) << part << "\n" << d.words();
    // Every token that carries a level's features stands at the literal
    // written: the compiler's complaints about them point there.
    const std::string v3_at = d.fixture.at("args", "\"x86-64-v3\""), v2_at = d.fixture.at("args", "\"x86-64-v2,aes\"");
    size_t literals = 0;
    for (size_t i = 0; i < d.out.size(); ++i) {
        if (d.out[i].kind != TokenKind::Literal) continue;
        const std::string text(d.out.text(i)), at = d.fixture.location(d.out[i].span);
        if (text == "\"" + kV3 + "\"") {
            ++literals;
            EXPECT_EQ(at, v3_at);
        } else if (text == "\"" + v2_aes + "\"") {
            ++literals;
            EXPECT_EQ(at, v2_at);
        } else if (text == "\"cmpxchg16b\"") {
            ++literals;
            EXPECT_TRUE(at == v3_at || at == v2_at) << at;
        }
    }
    // Each copy's `target_feature` and its detection of `cmpxchg16b`.
    EXPECT_GE(literals, 4u);
}

TEST(DispatchLevels, AFaultyLevelLeavesOutItsCopyAlone) {
    Dispatched d("\"x86-64-v9\", \"avx2\"", "mod simd { pub fn f() {} }");
    EXPECT_EQ(d.errors(),
              (std::vector<CompileError>{{"cannot dispatch on `x86-64-v9`: the x86-64 levels are `x86-64-v2`, "
                                          "`x86-64-v3` and `x86-64-v4`; the fallback serves the baseline, `x86-64`",
                                          d.fixture.at("args", "\"x86-64-v9\"")}}));
    EXPECT_EQ(d.words().find("x86_64_v9"), std::string::npos);
    EXPECT_TRUE(d.has("{ if __copies::__detected_0() { return __copies::simd_avx2::f(); } "
                      "super::simd_fallback::f()"))
        << d.words();
}

// A name that is no identifier is reported about the literal as written,
// at the first character that spoils the copy's name as it would be.
TEST(DispatchLevels, AnUnnameableCopyIsReportedAsWritten) {
    if (building_rust_minor() < 69) GTEST_SKIP() << "the levels need Rust 1.69, this build's table is older";
    Dispatched d("\"x86-64-v2,a+b\"", "mod simd { pub fn f() {} }");
    EXPECT_EQ(d.errors(),
              (std::vector<CompileError>{{"cannot name the copy of module `simd` for \"x86-64-v2,a+b\": "
                                          "`simd_x86_64_v2_a+b` is not a valid identifier (`+` cannot appear in an "
                                          "identifier)",
                                          d.fixture.at("args", "\"x86-64-v2,a+b\"")}}));
}

// Levels are the dispatcher's: the specializer's copies stay as before.
TEST(DispatchLevels, TheSpecializerKeepsTheLiteralAsWritten) {
    Fixture fixture;
    TokenStream args = fixture.lex("args", "\"x86-64-v3\"");
    const std::vector<CompileError> errors =
        fixture.errors(unsafe_target_feature_specialize(args, fixture.lex("item", "mod simd {}"), fixture.context()));
    EXPECT_EQ(errors, (std::vector<CompileError>{{"cannot name the copy of module `simd` for \"x86-64-v3\": "
                                                  "`simd_x86-64-v3` is not a valid identifier (`-` cannot appear "
                                                  "in an identifier)",
                                                  fixture.at("args", "\"x86-64-v3\"")}}));
}

}  // namespace
}  // namespace tf
