// The lexer against the compiler on real code: every `.rs` file of Debian's
// rust-src package. The compiler's side comes from the test-support proc
// macro `token-dump`, which runs `TokenStream::from_str` (the compiler's own
// lexer) on each file and writes the dump that `to_dump` must match line for
// line. It needs only a stable `rustc` (RUSTC, else the one on PATH).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/corpus.h"
#include "skip_outside_ci.h"
#include "tool_support/lexer.h"
#include "tool_support/text_printer.h"

namespace fs = std::filesystem;

namespace tf {
namespace {

using bench::read_file;
using bench::rust_files;

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

// Runs a shell command; returns its exit status and what it printed.
int run(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = pclose(pipe);
    if (output != nullptr) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds the proc macro once and dumps lists of files through it.
class CompilerDumper {
public:
    // `minimum_minor`: the oldest 1.x whose lexer the test may trust.
    bool setup(unsigned minimum_minor, std::string* why) {
        const char* env = std::getenv("RUSTC");
        rustc_ = env != nullptr && *env != '\0' ? env : "rustc";
        std::string version;
        if (run(shell_quote(rustc_) + " --version", &version) != 0) {
            *why = "no rustc found (set RUSTC or put rustc on PATH)";
            return false;
        }
        unsigned major = 0, minor = 0;
        if (std::sscanf(version.c_str(), "rustc %u.%u", &major, &minor) != 2 ||
            (major == 1 && minor < minimum_minor)) {
            *why = "rustc is too old to be the reference here: " + version;
            return false;
        }
        dir_ = fs::temp_directory_path() / ("tf-lexer-corpus-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        std::string lib = std::string(TF_SOURCE_DIR) + "/test-support/token-dump/src/lib.rs";
        std::string output;
        if (run(shell_quote(rustc_) + " --edition 2021 --crate-type proc-macro --crate-name token_dump " +
                    shell_quote(lib) + " -o " + shell_quote((dir_ / "libtoken_dump.so").string()),
                &output) != 0) {
            *why = "cannot build the token-dump proc macro:\n" + output;
            return false;
        }
        std::ofstream(dir_ / "driver.rs") << "token_dump::dump_files!();\n";
        return true;
    }

    const fs::path& dir() const { return dir_; }

    ~CompilerDumper() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // The compiler's dump per file, or nothing for a file it refuses
    // (it reports an error for it, or its lexer fails).
    bool dump(const std::vector<std::string>& files, std::vector<std::optional<std::string>>& dumps) {
        dumps.assign(files.size(), std::nullopt);
        // A batch fails as a whole when the compiler reports an error for
        // any of its files: halve failing batches down to the single files.
        std::vector<std::pair<size_t, size_t>> pending{{0, files.size()}};
        while (!pending.empty()) {
            auto [begin, end] = pending.back();
            pending.pop_back();
            if (begin == end) continue;
            std::vector<std::string> batch(files.begin() + static_cast<std::ptrdiff_t>(begin),
                                           files.begin() + static_cast<std::ptrdiff_t>(end));
            std::vector<std::string> sections;
            if (dump_batch(batch, sections)) {
                for (size_t i = begin; i < end; ++i) {
                    if (sections[i - begin] != "ERROR\n") dumps[i] = std::move(sections[i - begin]);
                }
            } else if (end - begin > 1) {
                size_t middle = begin + (end - begin) / 2;
                pending.push_back({middle, end});
                pending.push_back({begin, middle});
            }
        }
        return true;
    }

private:
    bool dump_batch(const std::vector<std::string>& files, std::vector<std::string>& sections) {
        fs::path list = dir_ / "list.txt";
        fs::path out = dir_ / "dump.txt";
        {
            std::ofstream l(list);
            for (const auto& f : files) l << f << "\n";
        }
        fs::remove(out);
        // Run inside the scratch directory, with no crash report file,
        // since some refused input makes the compiler panic.
        std::string command = "cd " + shell_quote(dir_.string()) + " && RUSTC_ICE=0 TOKEN_DUMP_LIST=" +
                              shell_quote(list.string()) +
                              " TOKEN_DUMP_OUT=" + shell_quote(out.string()) + " " +
                              shell_quote(rustc_) +
                              " --edition 2021 --crate-type lib --emit metadata -o " +
                              shell_quote((dir_ / "driver.rmeta").string()) +
                              " --extern token_dump=" + shell_quote((dir_ / "libtoken_dump.so").string()) +
                              " " + shell_quote((dir_ / "driver.rs").string());
        if (run(command) != 0 || !fs::exists(out)) return false;
        std::string text = read_file(out);
        // Sections start with "=== PATH\n"; literal lines are escaped, so
        // no token line can look like one.
        sections.clear();
        size_t pos = 0;
        for (const auto& f : files) {
            std::string header = "=== " + f + "\n";
            if (text.compare(pos, header.size(), header) != 0) return false;
            pos += header.size();
            size_t next = text.find("\n=== ", pos - 1);
            size_t end = next == std::string::npos ? text.size() : next + 1;
            sections.push_back(text.substr(pos, end - pos));
            pos = end;
        }
        return pos == text.size();
    }

    std::string rustc_;
    fs::path dir_;
};

// Compares the lexer with the compiler's dumps; returns the number of files
// compared and adds a failure for each difference (the first few shown).
size_t compare_files(const std::vector<std::string>& files,
                     const std::vector<std::optional<std::string>>& dumps, size_t& differences,
                     std::vector<std::string>& refused);

// The first line where two dumps differ, for the failure message.
std::string first_difference(const std::string& mine, const std::string& theirs) {
    std::istringstream a(mine), b(theirs);
    std::string la, lb;
    for (size_t line = 1;; ++line) {
        bool more_a = static_cast<bool>(std::getline(a, la));
        bool more_b = static_cast<bool>(std::getline(b, lb));
        if (!more_a && !more_b) return "identical";
        if (!more_a) la = "<end>";
        if (!more_b) lb = "<end>";
        if (la != lb || !more_a || !more_b) {
            return "token " + std::to_string(line) + ": lexer `" + la + "`, compiler `" + lb + "`";
        }
    }
}

size_t compare_files(const std::vector<std::string>& files,
                     const std::vector<std::optional<std::string>>& dumps, size_t& differences,
                     std::vector<std::string>& refused) {
    size_t compared = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SourceMap map;
        auto lexed = lex(read_file(files[i]), map, map.add_file(files[i]));
        // Past a few, further differences are only counted.
        bool report = differences < 20;
        if (!dumps[i]) {
            refused.push_back(files[i]);
            if (lexed.ok()) {
                ++differences;
                if (report) ADD_FAILURE() << files[i] << ": the compiler refuses it, the lexer accepts it";
            }
            continue;
        }
        ++compared;
        if (!lexed.ok()) {
            ++differences;
            if (report) ADD_FAILURE() << files[i] << ": the compiler lexes it, the lexer says "
                          << map.location(lexed.error().start) << ": " << lexed.error().message;
            continue;
        }
        std::string mine = to_dump(*lexed);
        if (mine != *dumps[i]) {
            ++differences;
            if (report) ADD_FAILURE() << files[i] << ": " << first_difference(mine, *dumps[i]);
        }
    }
    return compared;
}

TEST(CorpusLexer, MatchesTheCompilerOnRustSrc) {
    auto root = bench::rust_src_root();
    if (!root) {
        TF_SKIP_OUTSIDE_CI("Debian's rust-src package is not installed (no /usr/src/rustc-*/library): "
                           "the lexer is not compared with the compiler");
    }
    // The package's own code lexes the same under every compiler from its
    // 1.63 on (checked with 1.63 and 1.95).
    CompilerDumper dumper;
    std::string why;
    if (!dumper.setup(63, &why)) TF_SKIP_OUTSIDE_CI(why);

    size_t compared = 0, differences = 0;
    std::vector<std::string> refused;
    for (const char* tree : {"library", "compiler"}) {
        if (!fs::is_directory(*root / tree)) continue;
        std::vector<std::string> files = rust_files(*root / tree);
        std::vector<std::optional<std::string>> dumps;
        ASSERT_TRUE(dumper.dump(files, dumps));
        compared += compare_files(files, dumps, differences, refused);
    }
    std::cout << "lexer against the compiler: " << compared << " files compared, " << differences
              << " differences, " << refused.size() << " files the compiler refuses\n";
    for (const auto& f : refused) std::cout << "  refused by the compiler: " << f << "\n";
    EXPECT_GT(compared, 1000u);
    EXPECT_EQ(differences, 0u);
}

// Generated token soups against the compiler: the corner cases that real
// code rarely glues together (punctuation runs next to lifetimes, literals,
// comments and doc comments), with a fixed seed. Needs no rust-src.
TEST(CorpusLexer, GeneratedSoupsMatchTheCompiler) {
    // C strings, raw lifetimes and the reserved forms are recent.
    CompilerDumper dumper;
    std::string why;
    if (!dumper.setup(85, &why)) TF_SKIP_OUTSIDE_CI(why);

    enum Class { Word, Punct, Other };
    struct Fragment {
        const char* text;
        Class cls;
    };
    const Fragment fragments[] = {
        {"a", Word}, {"_x", Word}, {"r#fn", Word}, {"\xC3\xA9", Word}, {"b", Word}, {"cr", Word},
        {"1", Word}, {"0", Word}, {"1.0", Word}, {"1e3", Word}, {"0x1F", Word}, {"1u8", Word},
        {"1.5f32", Word}, {"'a", Word}, {"'static", Word}, {"'r#b", Word}, {"'_", Word},
        {"'a'", Word}, {"'\\''", Word}, {"b'x'", Word}, {"\"s\"", Word}, {"\"\\n\"", Word},
        {"r\"x\"", Word}, {"r#\"x\"#", Word}, {"b\"x\"", Word}, {"br\"x\"", Word},
        {"c\"x\"", Word}, {"cr#\"x\"#", Word}, {"\"a\\\nb\"", Word}, {"x.0", Word},
        {"::", Punct}, {":", Punct}, {".", Punct}, {"..", Punct}, {"...", Punct}, {"..=", Punct},
        {"=", Punct}, {"==", Punct}, {"=>", Punct}, {"->", Punct}, {"<", Punct}, {">", Punct},
        {"<<=", Punct}, {">>", Punct}, {"&", Punct}, {"&&", Punct}, {"|", Punct}, {"||", Punct},
        {"!", Punct}, {"!=", Punct}, {"#", Punct}, {"$", Punct}, {"?", Punct}, {"@", Punct},
        {"~", Punct}, {"+", Punct}, {"-", Punct}, {"*", Punct}, {"/", Punct}, {"%", Punct},
        {"^", Punct}, {",", Punct}, {";", Punct},
        {"/// d\n", Other}, {"//! d\n", Other}, {"/** d */", Other}, {"/*! d */", Other},
        {"/* c */", Other}, {"// c\n", Other}, {"//// c\n", Other}, {"/***/", Other}, {"/**/", Other},
    };
    const size_t kFragments = sizeof fragments / sizeof fragments[0];
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state](uint64_t bound) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return (state >> 33) % bound;
    };
    std::vector<std::string> files;
    for (int n = 0; n < 300; ++n) {
        std::string text;
        std::vector<char> closers;
        Class previous = Other;
        char previous_last = ' ';
        size_t count = 1 + next(60);
        for (size_t k = 0; k < count; ++k) {
            uint64_t roll = next(12);
            if (roll == 0) {
                const char* pair = "()[]{}" + 2 * next(3);
                text += pair[0];
                closers.push_back(pair[1]);
                previous = Other;
                continue;
            }
            if (roll == 1 && !closers.empty()) {
                text += closers.back();
                closers.pop_back();
                previous = Other;
                continue;
            }
            const Fragment& f = fragments[next(kFragments)];
            // Glue only where the compiler reads two tokens: punctuation to
            // anything, except what would open a comment or make a prefix.
            bool glue = next(3) != 0 && (previous == Punct || f.cls == Punct) &&
                        !(previous_last == '/' && (f.text[0] == '/' || f.text[0] == '*')) &&
                        !(previous == Word && (f.text[0] == '#' || f.text[0] == '.')) &&
                        !(previous == Punct && f.cls == Word && previous_last == '.' &&
                          (f.text[0] >= '0' && f.text[0] <= '9'));
            if (!glue && !text.empty()) text += next(4) == 0 ? "\n" : " ";
            text += f.text;
            previous = f.cls;
            previous_last = text.back();
        }
        while (!closers.empty()) {
            text += closers.back();
            closers.pop_back();
        }
        fs::path path = dumper.dir() / ("soup" + std::to_string(n) + ".rs");
        std::ofstream(path, std::ios::binary) << text;
        files.push_back(path.string());
    }
    // Some that the compiler refuses (the last one makes it panic), which
    // the lexer must refuse too.
    for (const char* bad : {"a \"x\"_ b", "x 'a#[y]", "\"\\q\"", "(]"}) {
        fs::path path = dumper.dir() / ("refused" + std::to_string(files.size()) + ".rs");
        std::ofstream(path, std::ios::binary) << bad;
        files.push_back(path.string());
    }
    std::vector<std::optional<std::string>> dumps;
    ASSERT_TRUE(dumper.dump(files, dumps));
    size_t differences = 0;
    std::vector<std::string> refused;
    size_t compared = compare_files(files, dumps, differences, refused);
    for (const auto& f : refused) std::cout << "  refused by the compiler: " << read_file(f) << "\n";
    EXPECT_GE(refused.size(), 4u);
    EXPECT_GT(compared, 250u);
    EXPECT_EQ(differences, 0u);
}

}  // namespace
}  // namespace tf
