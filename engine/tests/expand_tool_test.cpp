// tf-expand, run as a program on small files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "container_fixture.h"
#include "skip_outside_ci.h"

namespace tf {
namespace {

using testing_support::Fixture;

struct ToolRun {
    std::string out, err;
    int status = -1;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ExpandTool : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tf-expand-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // Writes `source` as `name` in the test's directory and runs the tool on
    // it from there, so locations read `name:LINE:COL`.
    ToolRun run(const std::string& name, const std::string& source, const std::string& flags = "--plain") {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << source;
        std::string command = "cd '" + dir_ + "' && '" TF_EXPAND_PATH "' " + flags + " " + name +
                              " 2>stderr.txt";
        ToolRun result;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return result;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
        int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = slurp(dir_ + "/stderr.txt");
        return result;
    }

    // Token words of Rust text, for comparing output without its layout.
    std::string words(const std::string& text) { return fixture_.words(text); }

    Fixture fixture_;
    std::string dir_;
};

TEST_F(ExpandTool, ExpandsAnnotatedItemsWhereverTheCompilerWould) {
    const std::string source = R"(//! Crate.
use core::arch::x86_64::*;

#[doc = "before"]
#[unsafe_target_feature("avx2")]
#[inline]
pub unsafe fn top() {}

mod plain {
    #[unsafe_target_feature::unsafe_target_feature("sse2")]
    unsafe fn nested() {}
    struct Untouched;
    impl Untouched {
        #[unsafe_target_feature("avx2")]
        unsafe fn member() {}
        fn other(&self) {}
    }
}

#[unsafe_target_feature("a")]
#[unsafe_target_feature("b")]
unsafe fn twice() {}

#[unsafe_target_feature_specialize("sse2", conditional("avx2", nightly))]
mod simd {
    #[for_target_feature("avx2")]
    const WIDE: bool = true;
}
)";
    ToolRun r = run("lib.rs", source);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(words(r.out), words(R"(
        #![doc = " Crate."]
        use core::arch::x86_64::*;
        #[target_feature(enable = "avx2")] #[doc = "before"] #[inline] pub unsafe fn top() {}
        mod plain {
            #[target_feature(enable = "sse2")] unsafe fn nested() {}
            struct Untouched;
            impl Untouched {
                #[target_feature(enable = "avx2")] unsafe fn member() {}
                fn other(&self) {}
            }
        }
        #[target_feature(enable = "b")] #[target_feature(enable = "a")] unsafe fn twice() {}
        mod simd_sse2 {}
        #[cfg(nightly)] mod simd_avx2 { const WIDE: bool = true; }
    )"));
    // Readable without rustfmt: every top-level item starts its own line.
    for (const char* start : {"\nuse core", "\nmod plain {", "\nmod simd_sse2 {}", "\n#[cfg(nightly)]"})
        EXPECT_NE(r.out.find(start), std::string::npos) << start;
}

TEST_F(ExpandTool, ReportsEachCompileErrorAtItsPlaceAndFails) {
    const std::string source = R"(#[unsafe_target_feature("avx2")]
struct S;

mod m {
    #[unsafe_target_feature(avx2)]
    fn f() {}
}

#[unsafe_target_feature("avx2")]
impl S {
    unsafe fn fine() {}
    const fn bad() {}
}

#[unsafe_target_feature_specialize("sse4.1")]
mod simd {}

#[unsafe_target_feature]
fn g() {}
)";
    ToolRun r = run("bad.rs", source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "bad.rs:2:1: error: unsupported by #[unsafe_target_feature(...)]\n"
              "bad.rs:5:29: error: expected string literal\n"
              "bad.rs:12:5: error: unsupported by #[unsafe_target_feature(...)]\n"
              "bad.rs:15:36: error: cannot name the copy of module `simd` for \"sse4.1\": "
              "`simd_sse4.1` is not a valid identifier (`.` cannot appear in an identifier)\n"
              "bad.rs:18:1: error: unexpected end of input, expected string literal\n");
    // The rest of the file is still printed, the impl block with the error
    // in the rejected function's place.
    EXPECT_NE(r.out.find("fine"), std::string::npos);
}

// The compiler invokes the macro on trait members, and on syntax that the
// parser keeps raw (a function without body), like on any other item.
TEST_F(ExpandTool, ExpandsTraitMembersAndRawItemsToo) {
    const std::string source = R"(#[unsafe_target_feature("avx2")]
fn declared();
trait T {
    const C: u8;
    #[unsafe_target_feature("avx2")]
    fn provided() {}
    #[unsafe_target_feature("avx2")]
    fn required(&self);
}
impl S {
    #[unsafe_target_feature("avx2")]
    fn member(&self);
}
)";
    ToolRun r = run("raw.rs", source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "raw.rs:2:1: error: unsupported by #[unsafe_target_feature(...)]\n"
              "raw.rs:8:5: error: unsupported by #[unsafe_target_feature(...)]\n"
              "raw.rs:12:5: error: unsupported by #[unsafe_target_feature(...)]\n");
    const std::string error = "::core::compile_error!{\"unsupported by #[unsafe_target_feature(...)]\"}";
    EXPECT_EQ(words(r.out), words(error + R"(
        trait T {
            const C: u8;
            #[inline(always)]
            fn provided() {
                #[target_feature(enable = "avx2")] unsafe fn _impl_provided() {}
                unsafe { _impl_provided() }
            }
            )" + error + R"(
        }
        impl S { )" + error + " }"));
}

TEST_F(ExpandTool, ExpandsItemsAmongTheStatementsOfFunctionBodies) {
    const std::string source = R"(fn outer(x: u8) -> S {
    #![allow(unused)]
    #[unsafe_target_feature("avx2")]
    fn f() {}
    if x == 1 {
        mod m {
            #[unsafe_target_feature("sse2")]
            unsafe fn g() {}
        }
    }
    #[unsafe_target_feature("avx2")]
    struct Refused;
    S { a: x }
}
impl S {
    fn method(&self) {
        #[unsafe_target_feature("avx2")]
        unsafe fn h() {}
    }
}
)";
    ToolRun r = run("body.rs", source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "body.rs:12:5: error: unsupported by #[unsafe_target_feature(...)]\n");
    EXPECT_EQ(words(r.out), words(R"(fn outer(x: u8) -> S {
        #![allow(unused)]
        #[inline(always)]
        fn f() {
            #[target_feature(enable = "avx2")] unsafe fn _impl_f() {}
            unsafe { _impl_f() }
        }
        if x == 1 { mod m { #[target_feature(enable = "sse2")] unsafe fn g() {} } }
        ::core::compile_error!{"unsupported by #[unsafe_target_feature(...)]"}
        S { a: x }
    }
    impl S { fn method(&self) { #[target_feature(enable = "avx2")] unsafe fn h() {} } })"));
}

TEST_F(ExpandTool, DeepNestingStaysLinearAndIsWalkedWithoutRecursion) {
    const int depth = 5000;
    const std::string source = "fn f() { " + std::string(depth, '{') +
                               "#[unsafe_target_feature(\"avx2\")] unsafe fn g() {}" +
                               std::string(depth, '}') + " }\n";
    ToolRun r = run("deep.rs", source);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("#[target_feature(enable = \"avx2\")]"), std::string::npos);
    // Indentation stops growing: each of the 2 * depth lines stays short.
    EXPECT_LT(r.out.size(), source.size() * 200);
}

TEST_F(ExpandTool, AFileThatDoesNotLexIsReportedAndOneThatCannotBeReadIsAnIOError) {
    ToolRun unterminated = run("lex.rs", "fn f() {\n    \"open\n}\n");
    EXPECT_EQ(unterminated.status, 1);
    EXPECT_EQ(unterminated.err.rfind("lex.rs:2:", 0), 0u) << unterminated.err;
    ToolRun missing = run("none.rs", "", "--plain missing.rs");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("missing.rs"), std::string::npos);
}

// Punctuation that the plain layout could run together into another
// operator: `x: ::a` as `x:::a` reads `::` `:`, `a & &b` as `a &&b` reads `&&`.
TEST_F(ExpandTool, PlainLayoutNeverJoinsPunctuationIntoAnotherOperator) {
    const std::string source =
        "#[unsafe_target_feature(\"avx2\")]\n"
        "fn f(x: ::core::primitive::u8, b: &u8) -> ::core::primitive::u8 {\n"
        "    let y: ::core::primitive::u8 = x & &*b;\n"
        "    <::core::primitive::u8 as ::core::clone::Clone>::clone(&y)\n"
        "}\n";
    ToolRun r = run("ops.rs", source);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* joined : {":::", "&&"})
        EXPECT_EQ(r.out.find(joined), std::string::npos) << joined << " in\n" << r.out;
    for (const char* apart : {"x: ::core", "-> ::core", "x & &", "as ::core"})
        EXPECT_NE(r.out.find(apart), std::string::npos) << apart << " not in\n" << r.out;
    EXPECT_EQ(words(r.out), words(R"(
        #[inline(always)]
        fn f(x: ::core::primitive::u8, b: &u8) -> ::core::primitive::u8 {
            #[target_feature(enable = "avx2")]
            unsafe fn _impl_f(x: ::core::primitive::u8, b: &u8) -> ::core::primitive::u8 {
                let y: ::core::primitive::u8 = x & &*b;
                <::core::primitive::u8 as ::core::clone::Clone>::clone(&y)
            }
            unsafe { _impl_f(x, b) }
        })"));
}

TEST_F(ExpandTool, FormattingChangesOnlyTheLayout) {
    if (std::system("command -v rustfmt >/dev/null 2>&1") != 0) TF_SKIP_OUTSIDE_CI("no rustfmt");
    const std::string source =
        "#[unsafe_target_feature(\"avx2\")] impl S { fn m(&self, x: u8) -> u8 { x } }\n";
    ToolRun plain = run("f.rs", source);
    ToolRun formatted = run("f.rs", source, "");
    EXPECT_EQ(formatted.status, 0);
    EXPECT_NE(formatted.out, plain.out);
    EXPECT_EQ(words(formatted.out), words(plain.out));
}

}  // namespace
}  // namespace tf
