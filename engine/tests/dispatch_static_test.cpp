// `dispatcher = "static"`: the copy is chosen when the crate is compiled, from
// the enabled target features, with no detection and no `std`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch_fixture.h"

namespace tf {
namespace {

using testing_support::CompileError;
using testing_support::Dispatched;

TEST(DispatchStatic, EachCopyIsChosenByItsEnabledFeaturesWithoutDetectionOrStd) {
    for (const char* args : {"dispatcher = \"static\", \"avx2,fma\", \"sse2\"",
                             "\"avx2,fma\", dispatcher = \"static\", \"sse2\",",
                             "\"avx2,fma\", \"sse2\", dispatcher = \"static\""}) {
        SCOPED_TRACE(args);
        Dispatched d(args, "mod simd { pub fn f() {} }");
        const std::string words = d.words();
        EXPECT_TRUE(d.fixture.errors(d.out).empty()) << words;
        EXPECT_EQ(words.find("std"), std::string::npos) << words;
        EXPECT_EQ(words.find("detected !"), std::string::npos) << words;
        for (const char* detector :
             {"fn __detected_0() -> bool { ::core::cfg!(all(target_feature = \"avx2\", target_feature = \"fma\")) }",
              "fn __detected_1() -> bool { ::core::cfg!(all(target_feature = \"sse2\")) }"})
            EXPECT_TRUE(d.has(detector)) << words;
        // The copies are those of the same list without the option.
        EXPECT_NE(words.find("mod simd_avx2_fma"), std::string::npos);
        EXPECT_NE(words.find("mod simd_sse2"), std::string::npos);
    }
}

TEST(DispatchStatic, RuntimeIsTheDefault) {
    EXPECT_EQ(Dispatched("dispatcher = \"runtime\", \"avx2\"", "mod simd { pub fn f() {} }").words(),
              Dispatched("\"avx2\"", "mod simd { pub fn f() {} }").words());
}

TEST(DispatchStatic, AWrongOptionIsAnErrorAtItsValue) {
    struct Case {
        const char* args;
        const char* at;  // the value's text in the arguments
        const char* message_start;
    };
    const Case cases[] = {
        {"dispatcher = \"dynamic\", \"avx2\"", "\"dynamic\"", "#[target_feature_dispatch(...)] takes `dispatcher = \"static\"`"},
        {"dispatcher = static, \"avx2\"", "static", "#[target_feature_dispatch(...)] takes `dispatcher = \"static\"`"},
        {"dispatcher = \"static\", \"avx2\", dispatcher = \"runtime\"", "\"runtime\"",
         "#[target_feature_dispatch(...)] takes `dispatcher = ...` once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Dispatched d(c.args, "mod simd { pub fn f() {} }");
        const std::vector<CompileError> errors = d.fixture.errors(d.out);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].message.rfind(c.message_start, 0), 0u) << errors[0].message;
        EXPECT_EQ(errors[0].location, d.fixture.at("args", c.at));
    }
}

// wasm32 has no detection at run time: its copies are chosen at compile
// time under either dispatcher, so one list serves three architectures.
TEST(DispatchStatic, AWasm32CopyIsChosenAtCompileTimeUnderEitherDispatcher) {
    for (const char* args : {"\"avx2\", \"neon\", \"simd128\"", "dispatcher = \"static\", \"avx2\", \"neon\", \"simd128\""}) {
        SCOPED_TRACE(args);
        Dispatched d(args, "mod simd { pub fn f() {} }");
        EXPECT_TRUE(d.errors().empty());
        EXPECT_TRUE(d.has("#[cfg(target_arch = \"wasm32\")] pub(super) mod simd_simd128")) << d.words();
        EXPECT_TRUE(d.has("#[cfg(target_arch = \"wasm32\")] #[allow(dead_code)] #[inline(always)] "
                          "pub(super) fn __detected_2() -> bool { ::core::cfg!(all(target_feature = \"simd128\")) }"))
            << d.words();
    }
}

}  // namespace
}  // namespace tf
