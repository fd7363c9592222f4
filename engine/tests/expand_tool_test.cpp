// tf-expand, run as a program on small files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "abi/macros.h"
#include "container_fixture.h"
#include "skip_outside_ci.h"

namespace tf {
namespace {

using testing_support::Fixture;

// What one run of the tool left behind. `status` stays -1 when the shell could not be started or
// did not exit normally, so a comparison with 0, 1 or 2 fails in that case instead of passing by
// accident.
struct ToolRun {
    std::string out, err;
    int status = -1;
};

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string and no
// error, so a missing stderr capture looks the same as an empty one.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own temporary directory and runs the tool in it. `run` writes a source file
// and passes its name on to `run_command`, which does the work through the shell; `env_` carries
// environment settings from a test into each of its later runs.
class ExpandTool : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` overwrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/tf-expand-test-XXXXXX";
        // A fatal failure here skips the test body, but `TearDown` still runs. `dir_` is set after
        // this check, so it is then still empty and nothing is removed.
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // Writes `source` as `name` in the test's directory and runs the tool on
    // it from there, so locations read `name:LINE:COL`.
    ToolRun run(const std::string& name, const std::string& source, const std::string& flags = "--plain") {
        // The stream is a temporary that closes at the end of this statement, so the source is
        // fully on disk before the tool starts. A second call with the same name replaces the
        // earlier file.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << source;
        // The name goes last and unquoted, so it must be a plain word to the shell. Empty `flags`
        // leave just a leading space, which the shell ignores.
        return run_command(flags + " " + name);
    }

    // Runs the tool with `arguments` exactly as the shell would split them, so a test can pass
    // several options at once and must do its own quoting, as in `--cfg 'a="x'`.
    ToolRun run_command(const std::string& arguments) {
        // The `cd` comes first so that both the file arguments and `stderr.txt` are relative to
        // the test's directory. `env_` stands directly before the program and so applies to this
        // one command. The redirection truncates `stderr.txt`, so no text from an earlier run is
        // left in it.
        std::string command = "cd '" + dir_ + "' && " + env_ + "'" TF_EXPAND_PATH "' " + arguments + " 2>stderr.txt";
        ToolRun result;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return result;
        // Standard output comes through the pipe while standard error goes to a file. With a
        // single pipe to drain, the tool cannot block on one stream while the test waits on the
        // other.
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
        // Waits for the shell to end, which must happen before `stderr.txt` is read below, or its
        // last lines might not be there yet.
        int status = pclose(pipe);
        // This is the shell's exit status, which is that of the tool when the `cd` worked. If a
        // signal kills the tool, the shell commonly turns that into 128 plus the signal's number,
        // so a crash differs from the 0, 1 and 2 expected here.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = slurp(dir_ + "/stderr.txt");
        return result;
    }

    // Token words of Rust text, for comparing output without its layout.
    std::string words(const std::string& text) { return fixture_.words(text); }

    // From here on the tool asks a stand-in compiler of this release, which
    // prints a small fixed configuration (plus the target features that
    // `-C target-feature` enables), so that results do not depend on the host.
    void use_fake_rustc(const std::string& release) {
        // The script answers two questions: `-vV` with the release, and `--print cfg` with the
        // configuration; other arguments make it exit with 1. After `-C`, the fourth argument
        // loses its `target-feature=` prefix and is split at commas, and entries with a `+` become
        // pairs: `+avx2,+fma` adds `target_feature="avx2"` and `target_feature="fma"`. An entry
        // without `+` prints nothing.
        const std::string path = dir_ + "/rustc";
        std::ofstream(path, std::ios::binary)
            << "#!/bin/sh\n"
               "if [ \"$1\" = -vV ]; then printf 'rustc\\nrelease: " << release << "\\n'; exit 0; fi\n"
               "[ \"$1 $2\" = '--print cfg' ] || exit 1\n"
               "printf 'unix\\ntarget_os=\"linux\"\\ntarget_feature=\"sse2\"\\n'\n"
               "if [ \"$3\" = -C ]; then\n"
               "  echo \"${4#target-feature=}\" | tr , '\\n' | sed -n 's/^+\\(.*\\)/target_feature=\"\\1\"/p'\n"
               "fi\n";
        // A file written through a stream is not executable, and the tool has to be able to start
        // this one as a program.
        std::system(("chmod +x '" + path + "'").c_str());
        // The trailing space separates the assignment from the program's path in `run_command`.
        // The setting lasts for the rest of the test unless `env_` is assigned again.
        env_ = "RUSTC='" + path + "' ";
    }

    // Used for its `words` alone, so that comparisons look at tokens and ignore spacing and line
    // breaks.
    Fixture fixture_;
    // Absolute path of the test's directory, or empty if it could not be created.
    std::string dir_;
    // Shell assignments placed before the tool's path, ending in a space. When empty, the tool
    // sees the test's own environment.
    std::string env_;
};

// Covers attributes at top level, inside a module and on an impl member, also when written with a
// path. The new `target_feature` goes in front of the attributes that remain. That is why `twice`
// ends with "b" before "a": the outer macro runs first and puts "a" in front, then the inner one
// puts "b" before it. `WIDE` is marked for avx2, so the sse2 copy comes out empty, and the
// `conditional` copy carries `#[cfg(nightly)]`.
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
    // Compared in two ways below: by words for the content, then by searching the raw output for
    // line starts, which the word comparison cannot see.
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

// The tool knows the macros from abi/macro_table.h: it calls each one, and
// its help lists each with the grammar of its arguments, and no other.
TEST_F(ExpandTool, CallsEachMacroOfTheTableAndListsItInItsHelp) {
    // The same attribute argument and the same module must suit each macro in the table, so an
    // entry that refuses either makes this loop fail.
    for (const MacroEntry& macro : kMacros) {
        const std::string attribute = "#[" + std::string(macro.name) + "(\"avx2\")]";
        ToolRun r = run("m.rs", attribute + "\npub mod m { pub fn f() {} }\n");
        EXPECT_EQ(r.status, 0) << macro.name << ": " << r.err;
        // Two checks are needed to show that the macro was called. Output printed unchanged would
        // still contain "avx2" but also the attribute, and an attribute that was simply dropped
        // would leave no "avx2" behind.
        EXPECT_EQ(r.out.find(attribute), std::string::npos) << macro.name << ": " << r.out;
        EXPECT_NE(r.out.find("avx2"), std::string::npos) << macro.name << ": " << r.out;
    }
    const std::string help = run_command("--help").out;
    size_t listed = 0;
    // Counts the help lines that open with two spaces and `#[`. Searching again from `at + 1`
    // steps past the newline of the last match, so no entry is counted twice. An equal count,
    // together with the search for each entry below, rules out both missing and extra macros.
    for (size_t at = help.find("\n  #["); at != std::string::npos; at = help.find("\n  #[", at + 1)) ++listed;
    EXPECT_EQ(listed, std::size(kMacros)) << help;
    for (const MacroEntry& macro : kMacros) {
        // The newlines at both ends make this match a whole line, so an entry with something added
        // after its arguments does not pass.
        const std::string line = "\n  #[" + std::string(macro.name) + "(" + std::string(macro.arguments) + ")]\n";
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
}

// One fault of each kind in a single file, to show that an error does not stop the later items
// from being expanded and reported, in file order. An unsupported item is reported where it starts
// (2:1, 12:5), and a bad argument at its own token: in `    #[unsafe_target_feature(avx2)]` four
// spaces, `#[`, the 21-letter name and `(` fill 28 columns, so `avx2` is at 29. With no arguments
// at all, the error falls on the attribute itself, at 18:1.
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

#[unsafe_target_feature_specialize("x86-64")]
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
              "bad.rs:15:36: error: cannot name the copy of module `simd` for \"x86-64\": "
              "`simd_x86-64` is not a valid identifier (`-` cannot appear in an identifier)\n"
              "bad.rs:18:1: error: unexpected end of input, expected string literal\n");
    // The rest of the file is still printed, the impl block with the error
    // in the rejected function's place.
    EXPECT_NE(r.out.find("fine"), std::string::npos);
}

// The compiler invokes the macro on trait members, and on syntax that the
// parser keeps raw (a function without body), like on any other item.
TEST_F(ExpandTool, ExpandsTraitMembersAndRawItemsToo) {
    // Three functions without a body, at top level, in a trait and in an impl, and one trait
    // method with a body. The constant in the trait carries no attribute and must come through
    // untouched.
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
    // What takes the place of a refused item in the output. The attribute and the item both go,
    // while the surrounding trait or impl stays, so the printed file still fails to compile with
    // the same message.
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
    // Annotated items are mixed with statements that could be mistaken for items or blocks: an
    // `if` whose body holds a module, and the closing struct literal `S { a: x }`. The inner
    // attribute on the first line of the body must stay where it is.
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
    // The expected text shows the two forms of expansion. `f` is not `unsafe`, so it keeps its
    // signature and calls an inner `unsafe fn _impl_f` that carries the feature; `g` and `h` are
    // already `unsafe` and just receive the attribute.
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
    // The source is about 10,000 bytes, so the limit below allows about 2 MB of output. If
    // indentation grew by four spaces a level, the 10,000 or so lines would take about 100 MB, far
    // over it. A walk that recursed for each brace would also risk running out of stack at such
    // depths.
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
    // The string opens on the second line and is not closed before the file ends. The check pins
    // the file and line of the report but leaves the column open.
    ToolRun unterminated = run("lex.rs", "fn f() {\n    \"open\n}\n");
    EXPECT_EQ(unterminated.status, 1);
    EXPECT_EQ(unterminated.err.rfind("lex.rs:2:", 0), 0u) << unterminated.err;
    // The tool gets two names here, `missing.rs` from the flags and then `none.rs`, which exists
    // but is empty. A readable file beside the missing one must not turn the status back to 0.
    ToolRun missing = run("none.rs", "", "--plain missing.rs");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("missing.rs"), std::string::npos);
}

// Punctuation that the plain layout could run together into another
// operator: `x: ::a` as `x:::a` reads `::` `:`, `a & &b` as `a &&b` reads `&&`.
TEST_F(ExpandTool, PlainLayoutNeverJoinsPunctuationIntoAnotherOperator) {
    // Holds each risky neighbour: a single `:` before a path that starts with `::`, `->` and `<`
    // before such a path, and a bitwise `&` followed by a reference.
    const std::string source =
        "#[unsafe_target_feature(\"avx2\")]\n"
        "fn f(x: ::core::primitive::u8, b: &u8) -> ::core::primitive::u8 {\n"
        "    let y: ::core::primitive::u8 = x & &*b;\n"
        "    <::core::primitive::u8 as ::core::clone::Clone>::clone(&y)\n"
        "}\n";
    ToolRun r = run("ops.rs", source);
    EXPECT_EQ(r.status, 0) << r.err;
    // These searches use the raw output, since spacing is the thing under test. The source itself
    // contains neither `:::` nor `&&`, so any hit comes from the layout.
    for (const char* joined : {":::", "&&"})
        EXPECT_EQ(r.out.find(joined), std::string::npos) << joined << " in\n" << r.out;
    for (const char* apart : {"x: ::core", "-> ::core", "x & &", "as ::core"})
        EXPECT_NE(r.out.find(apart), std::string::npos) << apart << " not in\n" << r.out;
    // Checks that the tokens are still the right ones, as the searches above would also accept
    // output that had lost part of the body.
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
    // Without rustfmt there is no formatted output to compare with the plain one.
    if (std::system("command -v rustfmt >/dev/null 2>&1") != 0) TF_SKIP_OUTSIDE_CI("no rustfmt");
    const std::string source =
        "#[unsafe_target_feature(\"avx2\")] impl S { fn m(&self, x: u8) -> u8 { x } }\n";
    ToolRun plain = run("f.rs", source);
    // Empty flags leave out `--plain`, which is what turns formatting on.
    ToolRun formatted = run("f.rs", source, "");
    EXPECT_EQ(formatted.status, 0);
    // Guards the next check: if formatting silently did nothing, both outputs would be equal and
    // the word comparison would prove nothing.
    EXPECT_NE(formatted.out, plain.out);
    EXPECT_EQ(words(formatted.out), words(plain.out));
}

// What the compiler does before it calls a macro, checked against rustc 1.95
// and 1.63 on the same inputs: `cfg` and `cfg_attr` wherever they stand
// among the attributes, `#[test]` in its turn, and the configuration they
// read (the compiler's, --cfg, --target-feature, --test).
TEST_F(ExpandTool, CallsAMacroOnlyWhereTheConfiguredCompilerWould) {
    use_fake_rustc("1.95.0");
    // Each source contains a fault that the macro would report, such as missing arguments, a
    // number in place of a string, or a parameter it does not support. An error therefore shows
    // that the macro was called on that item, and silence shows that it was not. In the sources
    // with several items, the position tells which of them was reached.
    const struct {
        const char* name;
        // Added after `--plain` and read by the shell, so quotes meant for the tool need a
        // backslash of their own: `--cfg=feature=\"simd\"` reaches it as `feature="simd"`.
        const char* flags;
        const char* source;
        // The complete standard error, not just a part of it. Columns count from the start of the
        // source line: in `#[test] #[unsafe_target_feature(1)]` the `1` follows 8 + 2 + 21 + 1 =
        // 32 characters and so stands at 33.
        const char* errors;
    } cases[] = {
        {"false cfg before the macro", "", "#[cfg(any())] #[unsafe_target_feature()] fn f() {}\n", ""},
        {"false cfg after the macro", "", "#[unsafe_target_feature()] #[cfg(any())] fn f() {}\n", ""},
        {"#[test] first, no test build", "", "#[test] #[unsafe_target_feature(1)] fn t() {}\n", ""},
        {"#[test] first, test build", "--test", "#[test] #[unsafe_target_feature(1)] fn t() {}\n",
         "c.rs:1:33: error: expected string literal\n"},
        {"#[test] after the macro", "", "#[unsafe_target_feature(1)] #[test] fn t() {}\n",
         "c.rs:1:25: error: expected string literal\n"},
        // The true cfg is gone before the macro sees the item: the item
        // starts at `struct`.
        {"true cfg after the macro", "", "#[unsafe_target_feature(\"avx2\")] #[cfg(all())] struct S;\n",
         "c.rs:1:48: error: unsupported by #[unsafe_target_feature(...)]\n"},
        {"cfg_attr that writes the macro", "", "#[cfg_attr(all(), unsafe_target_feature())] fn f() {}\n",
         "c.rs:1:19: error: unexpected end of input, expected string literal\n"},
        {"cfg_attr that does not hold", "", "#[cfg_attr(any(), unsafe_target_feature())] fn f() {}\n", ""},
        {"cfg_attr that writes a false cfg", "",
         "#[cfg_attr(all(), unsafe_target_feature(7), cfg(any()))] fn f() {}\n", ""},
        {"nested cfg_attr", "", "#[cfg_attr(all(), cfg_attr(unix, unsafe_target_feature(8)))] fn f() {}\n",
         "c.rs:1:56: error: expected string literal\n"},
        {"the compiler's names and pairs", "",
         "#[cfg(all(unix, target_os = \"linux\", not(windows), any(test, target_feature = \"sse2\")))]\n"
         "#[unsafe_target_feature()] fn f() {}\n"
         "#[cfg(any(windows, target_os = \"macos\", target_feature = \"avx2\", true))] struct Pair;\n"
         "#[cfg(target_os)] #[unsafe_target_feature()] fn name_without_its_value() {}\n",
         "c.rs:2:1: error: unexpected end of input, expected string literal\n"},
        {"--cfg names and pairs", "--cfg nightly --cfg=feature=\\\"simd\\\"",
         "#[cfg(all(nightly, feature = \"simd\"))] #[unsafe_target_feature()] fn f() {}\n"
         "#[cfg(feature = \"other\")] #[unsafe_target_feature()] fn g() {}\n",
         "c.rs:1:40: error: unexpected end of input, expected string literal\n"},
        {"--target-feature", "--target-feature +avx2,+fma",
         "#[cfg(all(target_feature = \"avx2\", target_feature = \"fma\"))] #[unsafe_target_feature()] fn f() {}\n",
         "c.rs:1:62: error: unexpected end of input, expected string literal\n"},
        {"--test sets cfg(test)", "--test", "#[cfg(test)] #[unsafe_target_feature()] fn f() {}\n",
         "c.rs:1:14: error: unexpected end of input, expected string literal\n"},
        {"items around annotated ones under a false cfg", "",
         "#[cfg(any())] mod m { #[unsafe_target_feature(3)] fn h() {} }\n"
         "mod inner { #![cfg(windows)] #[unsafe_target_feature(3)] fn h() {} }\n"
         "#[cfg(windows)] impl S { #[unsafe_target_feature(3)] fn m() {} }\n"
         "#[cfg(any())] fn outer() { #[unsafe_target_feature(3)] fn g() {} }\n"
         "#[cfg_attr(unix, cfg(any()))] trait T { #[unsafe_target_feature(3)] fn p() {} }\n",
         ""},
        {"a test function's body, no test build", "", "#[test] fn t() { #[unsafe_target_feature(1)] fn g() {} }\n", ""},
        {"a test function's body, test build", "--test",
         "#[test] fn t() { #[unsafe_target_feature(1)] fn g() {} }\n", "c.rs:1:42: error: expected string literal\n"},
        // Every copy meets the fault; the compiler shows it once.
        {"one fault in every copy", "",
         "#[unsafe_target_feature_specialize(\"sse2\", \"avx2\")]\nmod m { fn g((x, y): (u8, u8)) {} }\n",
         "c.rs:2:14: error: unsupported by #[unsafe_target_feature(...)]\n"},
        {"a file under a false cfg", "", "#![cfg(any())]\n#[unsafe_target_feature()] fn f() {}\n", ""},
        {"statements", "",
         "fn f() {\n"
         "    #[cfg(any())] #[unsafe_target_feature(1)] fn g() {}\n"
         "    #[cfg(any())] fn skipped() { #[unsafe_target_feature(2)] fn h() {} }\n"
         "    #[cfg(all())] #[unsafe_target_feature(3)] fn i() {}\n"
         "    #[cfg(all())] fn kept() { #[unsafe_target_feature(4)] fn j() {} }\n"
         "}\n",
         "c.rs:4:43: error: expected string literal\nc.rs:5:55: error: expected string literal\n"},
        {"impl and trait members", "",
         "impl S {\n"
         "    #[cfg(any())] #[unsafe_target_feature(1)] fn m() {}\n"
         "    #[cfg(test)] #[unsafe_target_feature(2)] fn n() {}\n"
         "    #[cfg(not(test))] #[unsafe_target_feature(3)] fn o() {}\n"
         "}\n"
         "trait T { #[cfg(any())] #[unsafe_target_feature(4)] fn p() {} }\n",
         "c.rs:4:47: error: expected string literal\n"},
        // The compiler drops a copy under a false predicate, and a module
        // that keeps its false cfg in a copy, with the errors inside them.
        {"specialized copies", "",
         "#[unsafe_target_feature_specialize(\"sse2\", conditional(\"avx2\", any()))]\n"
         "mod m {\n"
         "    #[cfg(any())] mod gone { pub fn r((a, b): (u8, u8)) {} }\n"
         "    #[cfg(all())] mod kept { pub fn r((a, b): (u8, u8)) {} }\n"
         "}\n"
         "#[unsafe_target_feature_specialize(conditional(\"avx2\", any()))]\n"
         "mod unused { pub fn r((a, b): (u8, u8)) {} }\n",
         "c.rs:4:39: error: unsupported by #[unsafe_target_feature(...)]\n"},
    };
    for (const auto& c : cases) {
        ToolRun r = run("c.rs", c.source, std::string("--plain ") + c.flags);
        EXPECT_EQ(r.err, c.errors) << c.name;
        EXPECT_EQ(r.status, *c.errors ? 1 : 0) << c.name;
    }
}

// The expansion is that of the configured item; an item the compiler leaves
// out is printed as written.
TEST_F(ExpandTool, ExpandsTheConfiguredItem) {
    use_fake_rustc("1.95.0");
    // In the first case `cfg(unix)` holds and disappears, the true `cfg_attr` turns into
    // `#[inline]`, and the false one leaves nothing. The next two are items left out of the build,
    // by a false `cfg` and by `#[test]` without `--test`, and keep their macro attribute
    // unexpanded. In the last, the module is not annotated itself, so its own `#![cfg(all())]`
    // stays in the output.
    const struct {
        const char* source;
        const char* expanded;
    } cases[] = {
        {"#[cfg(unix)] #[unsafe_target_feature(\"avx2\")] #[cfg_attr(all(), inline)] #[cfg_attr(any(), cold)]\n"
         "unsafe fn f() {}\n",
         "#[target_feature(enable = \"avx2\")] #[inline] unsafe fn f() {}"},
        {"#[cfg(any())] #[unsafe_target_feature(\"avx2\")] unsafe fn f() {}\n",
         "#[cfg(any())] #[unsafe_target_feature(\"avx2\")] unsafe fn f() {}"},
        {"#[test] #[unsafe_target_feature(\"avx2\")] fn t() {}\n",
         "#[test] #[unsafe_target_feature(\"avx2\")] fn t() {}"},
        {"mod m { #![cfg(all())] #[cfg_attr(all(), unsafe_target_feature(\"sse2\"))] unsafe fn g() {} }\n",
         "mod m { #![cfg(all())] #[target_feature(enable = \"sse2\")] unsafe fn g() {} }"},
    };
    for (const auto& c : cases) {
        ToolRun r = run("c.rs", c.source);
        EXPECT_EQ(r.status, 0) << c.source << r.err;
        EXPECT_EQ(words(r.out), words(c.expanded)) << c.source;
    }
}

// Before 1.87 the compiler hands the macro the `cfg`s that hold, where they
// stand; the macro keeps them on its output.
TEST_F(ExpandTool, OlderCompilersKeepTheTrueCfgsForTheMacro) {
    use_fake_rustc("1.63.0");
    // The release decides the reported place. The first attribute takes 32 columns and a space, so
    // the item seen by the macro starts at the kept `#[cfg(all())]`, column 34. With release
    // 1.95.0 the same source is reported at `struct`, column 48.
    ToolRun r = run("c.rs", "#[unsafe_target_feature(\"avx2\")] #[cfg(all())] struct S;\n");
    EXPECT_EQ(r.err, "c.rs:1:34: error: unsupported by #[unsafe_target_feature(...)]\n");
    ToolRun kept = run("c.rs", "#[cfg(unix)] #[unsafe_target_feature(\"avx2\")] unsafe fn f() {}\n");
    EXPECT_EQ(kept.err, "");
    // The kept `cfg` follows the new `target_feature`, in line with the rule that the macro puts
    // its attribute in front of those it was handed.
    EXPECT_EQ(words(kept.out), words("#[target_feature(enable = \"avx2\")] #[cfg(unix)] unsafe fn f() {}"));
}

TEST_F(ExpandTool, ReportsAMalformedPredicateAtItsTokenAndLeavesTheItem) {
    use_fake_rustc("1.95.0");
    const struct {
        // Placed alone on the first line, so columns count from its `#`; the annotated function
        // follows on the second line.
        const char* attribute;
        const char* error;  // `LINE:COL: MESSAGE`, or empty for a valid one
    } cases[] = {
        {"#[cfg(foo(bar))]", "1:7: invalid predicate `foo`"},
        {"#[cfg()]", "1:6: `cfg` predicate is not specified"},
        {"#[cfg(a, b)]", "1:10: multiple `cfg` predicates are specified"},
        {"#[cfg(not(a, b))]", "1:7: expected 1 cfg-pattern"},
        {"#[cfg(not())]", "1:7: expected 1 cfg-pattern"},
        {"#[cfg(\"x\")]", "1:7: `cfg` predicate key cannot be a literal"},
        {"#[cfg(a = 1)]", "1:11: literal in `cfg` predicate value must be a string"},
        {"#[cfg(a = b\"x\")]", "1:11: literal in `cfg` predicate value must be a string"},
        {"#[cfg(a::b)]", "1:7: `cfg` predicate key must be an identifier"},
        {"#[cfg]", "1:1: `cfg` is not followed by parentheses"},
        {"#[cfg = \"x\"]", "1:1: `cfg` is not followed by parentheses"},
        {"#[cfg[a]]", "1:6: wrong meta list delimiters"},
        {"#[cfg(all[a])]", "1:10: wrong meta list delimiters"},
        {"#[cfg(all(a b))]", "1:13: expected `,`"},
        {"#[cfg(all(,))]", "1:11: expected identifier"},
        {"#[cfg(a =)]", "1:10: expected string literal"},
        {"#[cfg_attr(all())]", "1:17: expected `,`, found end of `cfg_attr` input"},
        {"#[cfg_attr()]", "1:1: malformed `cfg_attr` attribute input"},
        {"#[cfg_attr(all(), 1)]", "1:19: expected identifier"},
        {"#[cfg_attr(nope(), inline)]", "1:12: invalid predicate `nope`"},
        {"#[cfg(all(a, any(),))]", ""},
        {"#[cfg(not(r#true))]", ""},
        {"#[cfg(a = r\"x\")]", ""},
        {"#[cfg_attr(any(), inline,)]", ""},
    };
    for (const auto& c : cases) {
        // A malformed `cfg` keeps the macro from being called: its own
        // error would come on top of the compiler's.
        const std::string source = std::string(c.attribute) + "\n#[unsafe_target_feature(\"avx2\")] unsafe fn f() {}\n";
        ToolRun r = run("c.rs", source);
        // Turns the short form of the table into a full diagnostic by replacing its first `: `,
        // the one after the column. The colon between line and column has no space after it and is
        // passed over, so `1:7: invalid predicate` becomes `c.rs:1:7: error: invalid predicate`.
        EXPECT_EQ(r.err, *c.error ? "c.rs:" + std::string(c.error).replace(std::string(c.error).find(": "), 2, ": error: ") + "\n" : "")
            << c.attribute;
        // A valid predicate must give status 0 whether it is true or false, as leaving an item out
        // is not an error.
        EXPECT_EQ(r.status, *c.error ? 1 : 0) << c.attribute;
    }
}

TEST_F(ExpandTool, DeepPredicatesAndCfgAttrsStopWithADiagnostic) {
    use_fake_rustc("1.95.0");
    // Deep enough that reading the predicate by unbounded recursion could exhaust the stack. The
    // input travels in a file, so the limit on command-line length does not matter.
    const int depth = 20000;
    std::string predicate;
    for (int i = 0; i < depth; ++i) predicate += "not(";
    predicate += "a" + std::string(depth, ')');
    ToolRun deep_cfg = run("c.rs", "#[cfg(" + predicate + ")] #[unsafe_target_feature()] fn f() {}\n");
    // Status 1 shows that the tool ended by itself with an ordinary diagnostic; a crash would give
    // another value.
    EXPECT_EQ(deep_cfg.status, 1);
    EXPECT_NE(deep_cfg.err.find("error: `cfg` predicate nests too deeply"), std::string::npos) << deep_cfg.err;
    std::string attr = "inline";
    // Wraps from the inside out: two rounds give `cfg_attr(all(), cfg_attr(all(), inline))`. Each
    // predicate is trivial and true, so it is the nesting of the attributes that is tested here,
    // apart from the predicate depth above.
    for (int i = 0; i < 2000; ++i) attr = "cfg_attr(all(), " + attr + ")";
    ToolRun deep_attr = run("c.rs", "#[" + attr + "] #[unsafe_target_feature(\"avx2\")] unsafe fn f() {}\n");
    EXPECT_EQ(deep_attr.status, 1);
    EXPECT_NE(deep_attr.err.find("error: `cfg_attr` nests too deeply"), std::string::npos) << deep_attr.err;
}

TEST_F(ExpandTool, TakesTheConfigurationFromTheInstalledCompiler) {
    // No compiler: a built-in configuration, and a note that says so.
    env_ = "RUSTC=/nonexistent/rustc ";
    // The macro has no arguments, so its error proves that the whole predicate held: the built-in
    // configuration includes `debug_assertions`, and `--target-feature` is added to it just as to
    // a compiler's answer. The attributes before the macro fill 55 columns, which puts the error
    // at 56.
    ToolRun fallback = run("c.rs",
                           "#[cfg(all(debug_assertions, target_feature = \"avx2\"))] #[unsafe_target_feature()] fn f() {}\n",
                           "--plain --target-feature +avx2");
    EXPECT_EQ(fallback.status, 1);
    EXPECT_EQ(fallback.err,
              "tf-expand: note: could not run `/nonexistent/rustc --print cfg`; cfgs are evaluated against a small "
              "built-in configuration of this host\n"
              "c.rs:1:56: error: unexpected end of input, expected string literal\n");

    // The real compiler: the first line it prints holds.
    env_ = "";
    FILE* pipe = popen("rustc --print cfg 2>/dev/null", "r");
    char line[256] = {};
    // `popen` succeeds even when rustc is not installed, because the shell itself starts. A
    // missing compiler therefore shows up as a pipe without a first line, and both conditions are
    // needed.
    bool printed = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    if (pipe != nullptr) pclose(pipe);
    if (!printed) TF_SKIP_OUTSIDE_CI("no rustc on PATH");
    std::string cfg = line;
    // Cuts the line ending that `fgets` keeps, which would otherwise split the attribute over two
    // lines and spoil the column below. If nothing else were on the line, the sum wraps to 0 and
    // the whole string is erased.
    cfg.erase(cfg.find_last_not_of("\r\n") + 1);
    ToolRun r = run("c.rs", "#[cfg(" + cfg + ")] #[unsafe_target_feature()] fn f() {}\n");
    // `#[cfg(` takes 6 columns, `)]` and the space another 3, so the macro starts at the length of
    // the predicate plus 10; for `debug_assertions`, with 16 letters, that is column 26.
    EXPECT_EQ(r.err, "c.rs:1:" + std::to_string(cfg.size() + 10) +
                         ": error: unexpected end of input, expected string literal\n")
        << cfg;
}

TEST_F(ExpandTool, CommandLine) {
    // The cases that name `c.rs` need a file that exists and parses, so that their result depends
    // on the option alone.
    std::ofstream(dir_ + "/c.rs") << "fn f() {}\n";
    std::ifstream manifest(TF_SOURCE_DIR "/Cargo.toml");
    std::string version, text;
    // Takes the version from the first line that starts with `version = "`, so later lines of that
    // form are ignored. The prefix is 11 characters long and the closing quote is one more, hence
    // the 12: `version = "1.2.3"` has 17 characters and yields the 5 of `1.2.3`.
    while (std::getline(manifest, text))
        if (version.empty() && text.rfind("version = \"", 0) == 0) version = text.substr(11, text.size() - 12);
    // Usage errors and unreadable files give status 2. With `--check-parse` the unreadable file is
    // reported on standard output, while the normal mode reports it on standard error.
    const struct {
        const char* arguments;
        int status;
        std::string out;  // its start
        std::string err;  // its start
    } cases[] = {
        {"--version", 0, "tf-expand " + version + "\n", ""},
        {"-V", 0, "tf-expand " + version + "\n", ""},
        {"--help", 0, "usage: tf-expand ", ""},
        {"-h", 0, "usage: tf-expand ", ""},
        {"--bogus c.rs", 2, "", "tf-expand: unknown option --bogus\nusage: tf-expand "},
        {"", 2, "", "tf-expand: no input file\nusage: "},
        {"--cfg", 2, "", "tf-expand: --cfg needs a value\n"},
        {"--cfg 1x c.rs", 2, "", "tf-expand: invalid --cfg `1x`: expected NAME or NAME=\"VALUE\"\n"},
        {"--cfg 'a=\"x' c.rs", 2, "", "tf-expand: invalid --cfg"},
        {"--target-feature avx2 c.rs", 2, "", "tf-expand: invalid --target-feature `avx2`"},
        {"--plain=yes c.rs", 2, "", "tf-expand: --plain takes no value\n"},
        {"--plain missing.rs", 2, "", "missing.rs: error: cannot read the file\n"},
        {"--check-parse missing.rs", 2, "missing.rs:1:1: error: cannot read the file\n", ""},
        {"--check-parse c.rs", 0, "1 files, 1 items, 0 failures\n", ""},
        {"--plain -- c.rs", 0, "fn f() {}\n", ""},
    };
    // Needed for the cases that really expand a file and expect an empty standard error; on a host
    // without a compiler the note about the built-in configuration would appear there.
    use_fake_rustc("1.95.0");
    for (const auto& c : cases) {
        ToolRun r = run_command(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.arguments;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.arguments;
        // The comparisons above look at the start of each stream, and an empty expectation would
        // match any text. These two checks make empty mean that the stream has nothing in it.
        if (c.out.empty()) { EXPECT_EQ(r.out, "") << c.arguments; }
        if (c.err.empty()) { EXPECT_EQ(r.err, "") << c.arguments; }
    }
    // --help documents the exit status.
    ToolRun help = run_command("--help");
    // Looks for the status codes as they are laid out in the help, with two spaces on either side,
    // since a bare digit could match elsewhere.
    for (const char* line : {"Exit status:", "  0  ", "  1  ", "  2  ", "--cfg CFG", "--target-feature LIST", "--test"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace tf
