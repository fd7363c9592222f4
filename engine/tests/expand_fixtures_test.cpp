// tf-expand on the compile-fail fixtures: it must report the macro's own
// errors where the compiler does, and nothing the compiler does not.
//
// A fixture writes each compiler error as `//@ error LINE:COL: MESSAGE`, LINE
// as the compile-fail harness reads it (a number, `^` or `+N` / `-N`)
// (and may list warnings as `//@ warning ...`, which are not looked at here).
// Two markers, ordinary comments to the compile-fail harness, note where the
// tool cannot agree:
//   `// tf-expand: compiler-only LINE:COL`  the expected error at LINE:COL is
//       the macro's but reaches it through something tf-expand does not do
//       (such as expanding a `macro_rules!` call);
//   `// tf-expand: expand-only LINE:COL: MESSAGE`  tf-expand reports this, the
//       compiler never does.
// A marker's LINE is read as an expectation's, `+N` / `-N` from the marker's
// own line. Errors that only the compiler can find (name clashes, unknown
// attributes, type errors after expansion) are not the macro's messages and
// need no mark.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "skip_outside_ci.h"

namespace tf {
namespace {

struct Error {
    unsigned line = 0, column = 0;
    std::string message;

    bool operator<(const Error& o) const {
        return std::tie(line, column, message) < std::tie(o.line, o.column, o.message);
    }
    bool operator==(const Error& o) const {
        return line == o.line && column == o.column && message == o.message;
    }
    std::string text() const { return std::to_string(line) + ":" + std::to_string(column) + ": " + message; }
};

struct Place {
    unsigned line = 0, column = 0;
    bool operator<(const Place& o) const { return std::tie(line, column) < std::tie(o.line, o.column); }
};

// Where a line of a fixture stands: its own number, and that of the nearest
// line above it that is not an expectation, which LINE `^` names.
struct LineContext {
    unsigned own = 0, above = 0;
};

// Reads `LINE:COL` at the start of `text`; the rest is left in `text`. LINE
// is a number, `^` (the line `above`) or `+N` / `-N` (from the line's own).
bool read_place(std::string_view& text, Place& place, LineContext at = {}) {
    auto number = [&text](unsigned& out) {
        size_t n = 0;
        out = 0;
        while (n < text.size() && n < 9 && text[n] >= '0' && text[n] <= '9') out = out * 10 + (text[n++] - '0');
        text.remove_prefix(n);
        return n > 0;
    };
    const char sign = text.empty() ? '\0' : text[0];
    if (sign == '^') {
        text.remove_prefix(1);
        place.line = at.above;
    } else if (sign == '+' || sign == '-') {
        text.remove_prefix(1);
        unsigned offset = 0;
        if (!number(offset) || (sign == '-' && offset >= at.own)) return false;
        place.line = sign == '+' ? at.own + offset : at.own - offset;
    } else if (!number(place.line)) {
        return false;
    }
    if (place.line == 0 || text.empty() || text[0] != ':') return false;
    text.remove_prefix(1);
    return number(place.column);
}

// `LINE:COL: MESSAGE`, the message up to the end with trailing spaces cut.
bool read_error(std::string_view text, Error& error, LineContext at) {
    Place place;
    if (!read_place(text, place, at) || text.substr(0, 2) != ": ") return false;
    text.remove_prefix(2);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    error = {place.line, place.column, std::string(text)};
    return true;
}

std::string_view trim_start(std::string_view s) {
    while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
    return s;
}

struct Fixture {
    std::vector<Error> expected;     // as written, repeats kept
    std::set<Place> compiler_only;
    std::set<Error> expand_only;
    std::vector<std::string> problems;  // unreadable lines
};

Fixture read_fixture(const std::string& source) {
    Fixture f;
    std::istringstream in(source);
    std::string line;
    unsigned above = 0;  // the last line that is not an expectation
    for (unsigned number = 1; std::getline(in, line); ++number) {
        std::string_view rest = trim_start(line);
        auto bad = [&] { f.problems.push_back("line " + std::to_string(number) + ": cannot read `" + line + "`"); };
        const LineContext at{number, above};
        if (rest.substr(0, 3) == "//@") {
            rest = trim_start(rest.substr(3));
            Error e;
            // Warnings are the compiler's lints, never the macro's errors.
            if (rest.substr(0, 8) == "warning " && read_error(trim_start(rest.substr(8)), e, at)) continue;
            if (rest.substr(0, 5) != "error" || !read_error(trim_start(rest.substr(5)), e, at)) {
                bad();
                continue;
            }
            f.expected.push_back(e);
            continue;
        }
        above = number;
        size_t mark = line.find("// tf-expand: ");
        if (mark == std::string::npos) continue;
        rest = std::string_view(line).substr(mark + 14);
        if (rest.substr(0, 14) == "compiler-only ") {
            rest.remove_prefix(14);
            Place p;
            if (read_place(rest, p, at) && (rest.empty() || rest[0] == ' '))
                f.compiler_only.insert(p);
            else
                bad();
        } else if (rest.substr(0, 12) == "expand-only ") {
            Error e;
            if (read_error(rest.substr(12), e, at))
                f.expand_only.insert(e);
            else
                bad();
        } else {
            bad();
        }
    }
    return f;
}

// The macro's own messages: its two refusals, the parse stream's wording,
// the specializer's copy name and the dispatcher's refusals. The compiler's own parse errors say what they
// found (", found ..."), which the macro's never do.
bool is_macro_message(const std::string& m) {
    static const char* const kExact[] = {
        "unsupported by #[unsafe_target_feature(...)]",
        "unsupported by #[unsafe_target_feature(...)]; put the attribute on the outer `impl`",
        "unexpected token",
    };
    for (const char* e : kExact)
        if (m == e) return true;
    auto starts = [&m](std::string_view p) { return std::string_view(m).substr(0, p.size()) == p; };
    if (starts("cannot name the copy of module `") || starts("cannot dispatch ")) return true;
    // The dispatcher names itself in its refusals, and quotes the mark it refuses.
    if (m.find("#[target_feature_dispatch(...)]") != std::string::npos || starts("`#[for_target_feature(")) return true;
    if (starts("expected ") || starts("unexpected end of input, expected "))
        return m.find(", found") == std::string::npos;
    return false;
}

struct ToolRun {
    int status = -1;
    std::set<Error> errors;  // identical reports collapse, as the compiler shows them once
    std::vector<std::string> stray;  // stderr lines that are not a diagnostic
};

// Runs tf-expand from the file's directory, so locations read `NAME:LINE:COL`.
ToolRun run_tool(const std::filesystem::path& file) {
    ToolRun run;
    const std::string name = file.filename().string();
    const std::string command = "cd '" + file.parent_path().string() + "' && '" TF_EXPAND_PATH "' --plain '" + name +
                                "' 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::string err;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) err.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(err);
    std::string line;
    const std::string head = name + ":";
    while (std::getline(in, line)) {
        std::string_view rest = line;
        Place p;
        if (rest.substr(0, head.size()) == head) {
            rest.remove_prefix(head.size());
            if (read_place(rest, p) && rest.substr(0, 9) == ": error: ") {
                rest.remove_prefix(9);
                run.errors.insert({p.line, p.column, std::string(rest)});
                continue;
            }
        }
        run.stray.push_back(line);
    }
    return run;
}

// What is wrong with tf-expand's report on one fixture; empty when it agrees.
std::string disagreement(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const Fixture f = read_fixture(text.str());
    const ToolRun run = run_tool(file);
    const std::set<Error> expected(f.expected.begin(), f.expected.end());

    std::string report;
    auto say = [&report](const std::string& s) { report += "  " + s + "\n"; };
    for (const std::string& p : f.problems) say(p);
    for (const std::string& s : run.stray) say("stray output: " + s);
    if (run.status != (run.errors.empty() ? 0 : 1))
        say("exit status " + std::to_string(run.status) + " with " + std::to_string(run.errors.size()) +
            " diagnostics");

    for (const Error& e : run.errors)
        if (!expected.count(e) && !f.expand_only.count(e)) say("+ reported by tf-expand, not by the compiler: " + e.text());
    for (const Error& e : expected) {
        const bool marked = f.compiler_only.count({e.line, e.column}) > 0;
        if (marked && run.errors.count(e)) say("marked compiler-only, but tf-expand reports it: " + e.text());
        if (!marked && is_macro_message(e.message) && !run.errors.count(e))
            say("- reported by the compiler, not by tf-expand: " + e.text());
    }
    // Marks that no longer match anything would hide a regression later.
    for (const Place& p : f.compiler_only) {
        auto at = [&p](const Error& e) { return e.line == p.line && e.column == p.column; };
        if (std::none_of(expected.begin(), expected.end(), at))
            say("compiler-only mark without an expected error at " + std::to_string(p.line) + ":" +
                std::to_string(p.column));
    }
    for (const Error& e : f.expand_only) {
        if (expected.count(e)) say("expand-only mark on an error the compiler reports: " + e.text());
        if (!run.errors.count(e)) say("expand-only mark, but tf-expand does not report it: " + e.text());
    }
    return report;
}

TEST(ExpandFixtures, ReportTheMacrosErrorsWhereTheCompilerDoes) {
    const std::filesystem::path dir = std::filesystem::path(TF_SOURCE_DIR) / "fixtures" / "compile-fail";
    if (!std::filesystem::is_directory(dir)) TF_SKIP_OUTSIDE_CI(dir << " does not exist");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".rs") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no fixtures in " << dir;
    for (const auto& file : files) {
        const std::string report = disagreement(file);
        EXPECT_EQ(report, "") << file.filename().string() << ":\n" << report;
    }
}

// The fixture crate builds, so nothing in it is an error.
TEST(ExpandFixtures, ReportNothingOnTheCrateThatBuilds) {
    const std::filesystem::path dir = std::filesystem::path(TF_SOURCE_DIR) / "fixtures" / "simd-crate";
    if (!std::filesystem::is_directory(dir)) TF_SKIP_OUTSIDE_CI(dir << " does not exist");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        // A build directory inside the crate holds generated sources, not the crate's.
        if (entry.path().extension() == ".rs" &&
            entry.path().lexically_relative(dir).string().rfind("target", 0) != 0)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no sources in " << dir;
    for (const auto& file : files) {
        const std::string report = disagreement(file);
        EXPECT_EQ(report, "") << file.lexically_relative(dir).string() << ":\n" << report;
    }
}

// The checks above are only as good as the reading of fixtures and the line
// drawn between the macro's messages and the compiler's.
TEST(ExpandFixtures, ReadsExpectationsAndMarks) {
    const Fixture f = read_fixture(
        "fn f() {}\n"
        "    //@ error 3:7: expected string literal  \n"
        "//@ error 3:7: expected string literal\n"
        "// tf-expand: compiler-only 3:7 (why)\n"
        "x // tf-expand: expand-only 12:20: unexpected token\n"
        "// tf-expand is mentioned in prose\n"
        "//@ eror 1:1: x\n"
        "//@ error 1: x\n"
        "// tf-expand: compiler-only 3\n"
        "// tf-expand: both 3:7\n"
        "x\n"
        "//@ error ^:2: under x\n"
        "//@ error ^:3: under x too\n"
        "//@ error -3:4: three above\n"
        "//@ error +2:5: two below\n"
        "//@ error -16:1: before the file\n"
        "//@ error ^9:1: x\n"
        "// tf-expand: compiler-only -8:2 (the mark's own line less 8)\n"
        "// tf-expand: expand-only +1:3: below\n");
    EXPECT_EQ(f.expected, (std::vector<Error>{{3, 7, "expected string literal"},
                                              {3, 7, "expected string literal"},
                                              {11, 2, "under x"},
                                              {11, 3, "under x too"},
                                              {11, 4, "three above"},
                                              {17, 5, "two below"}}));
    EXPECT_EQ(f.compiler_only.size(), 2u);
    EXPECT_EQ(f.compiler_only.count({3, 7}), 1u);
    EXPECT_EQ(f.compiler_only.count({10, 2}), 1u);
    EXPECT_EQ(f.expand_only, (std::set<Error>{{12, 20, "unexpected token"}, {20, 3, "below"}}));
    ASSERT_EQ(f.problems.size(), 6u);
    EXPECT_EQ(f.problems[0].substr(0, 8), "line 7: ");
    EXPECT_EQ(f.problems[3].substr(0, 9), "line 10: ");
    EXPECT_EQ(f.problems[4].substr(0, 9), "line 16: ");
    EXPECT_EQ(f.problems[5].substr(0, 9), "line 17: ");
}

// The comparison flags each kind of disagreement, on small fixtures that
// the tool really runs on.
TEST(ExpandFixtures, FlagsEachDisagreement) {
    char dir[] = "/tmp/tf-expand-fixtures-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::filesystem::path root = dir;
    const std::string bad_literal = "#[unsafe_target_feature(avx2)]\nfn f() {}\n";
    const struct {
        const char* name;
        std::string source;
        std::string report;
    } cases[] = {
        {"agrees.rs", bad_literal + "//@ error 1:25: expected string literal\n", ""},
        {"wrong_column.rs", bad_literal + "//@ error 1:24: expected string literal\n",
         "  + reported by tf-expand, not by the compiler: 1:25: expected string literal\n"
         "  - reported by the compiler, not by tf-expand: 1:24: expected string literal\n"},
        {"unmarked.rs", "fn f() {}\n//@ error 1:1: unsupported by #[unsafe_target_feature(...)]\n",
         "  - reported by the compiler, not by tf-expand: 1:1: unsupported by #[unsafe_target_feature(...)]\n"},
        {"compiler_message.rs", "fn f() {}\n//@ error 1:4: cannot find type `Missing` in this scope\n", ""},
        {"marked.rs",
         "fn f() {}\n//@ error 1:1: unsupported by #[unsafe_target_feature(...)]\n// tf-expand: compiler-only 1:1\n", ""},
        {"marked_but_seen.rs",
         bad_literal + "//@ error 1:25: expected string literal\n// tf-expand: compiler-only 1:25\n",
         "  marked compiler-only, but tf-expand reports it: 1:25: expected string literal\n"},
        {"stale_marks.rs",
         "fn f() {}\n// tf-expand: compiler-only 2:2\n// tf-expand: expand-only 1:1: unexpected token\n",
         "  compiler-only mark without an expected error at 2:2\n"
         "  expand-only mark, but tf-expand does not report it: 1:1: unexpected token\n"},
        {"expand_only.rs", bad_literal + "// tf-expand: expand-only 1:25: expected string literal\n", ""},
        // Every copy meets the same fault; the compiler shows it once.
        {"repeats.rs",
         "#[unsafe_target_feature_specialize(\"a\", \"b\")]\nmod m {\n    fn g((x, y): (u8, u8)) {}\n}\n"
         "//@ error 3:10: unsupported by #[unsafe_target_feature(...)]\n",
         ""},
    };
    for (const auto& c : cases) {
        std::ofstream(root / c.name, std::ios::binary) << c.source;
        EXPECT_EQ(disagreement(root / c.name), c.report) << c.name;
    }
    std::filesystem::remove_all(root);
}

TEST(ExpandFixtures, TellsTheMacrosMessagesFromTheCompilers) {
    const struct {
        const char* message;
        bool macro;
    } cases[] = {
        {"unsupported by #[unsafe_target_feature(...)]", true},
        {"unsupported by #[unsafe_target_feature(...)]; put the attribute on the outer `impl`", true},
        {"expected string literal", true},
        {"expected `,`", true},
        {"unexpected end of input, expected parentheses", true},
        {"unexpected token", true},
        {"cannot name the copy of module `simd` for \"x86-64\": `simd_x86-64` is not a valid identifier", true},
        {"cannot dispatch `f`: a `const fn` cannot check the processor's features", true},
        {"cannot dispatch on `frob`: not a feature that the dispatcher can check on x86, x86_64, aarch64 or wasm32 (detected at run time, or on wasm32 enabled at compile time)", true},
        {"cannot compile a `const fn` with target features under #[target_feature_dispatch(...)]: drop `const`", true},
        {"`#[for_target_feature(\"avx512f\")]` matches no copy of `simd`", true},
        {"expected one of `,` or `)`, found `x`", false},
        {"expected item, found `}`", false},
        {"unexpected closing delimiter: `)`", false},
        {"cannot find attribute `for_target_feature` in this scope", false},
        {"the name `twice_avx2` is defined multiple times", false},
        {"associated type `Output` not found for `Self`", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_macro_message(c.message), c.macro) << c.message;
}

}  // namespace
}  // namespace tf
