// Round trip on real code: every .rs file of the rust-src package's
// library/ and compiler/ trees parses, and every item prints back to exactly
// its input tokens (tf-expand --check-parse). Files that the compiler's own
// parser rejects are listed with their reason in tests/corpus/skipped.txt.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../../bench/corpus.h"
#include "skip_outside_ci.h"

namespace fs = std::filesystem;

namespace {

// Keeps the text before the first tab of each line, so `library/a.rs<TAB>reason` yields
// `library/a.rs`. Lines with no tab, or with nothing before it, are ignored. A file that cannot be
// opened gives an empty set, which the caller treats as a failure.
std::set<std::string> skipped_files() {
    std::set<std::string> out;
    std::ifstream in(std::string(TF_SOURCE_DIR) + "/tests/corpus/skipped.txt");
    std::string line;
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        if (tab != std::string::npos && tab > 0) out.insert(line.substr(0, tab));
    }
    return out;
}

struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs `args[0]` in a child process and collects its standard output; standard error is not
// redirected. There is no shell and no PATH search, so the arguments need no quoting but `args[0]`
// must be a path. The `argv` pointers borrow from `args`, which outlives their use here.
ToolRun run_tool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        // Reached only if `execv` fails. `_exit` skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    // The parent must drop its write end, or the read loop would never see end of file.
    close(fds[1]);
    ToolRun r;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after draining the pipe: a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no normal exit status equals.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

TEST(CorpusParse, EveryAcceptedFileRoundTrips) {
    auto root = bench::rust_src_root();
    if (!root) TF_SKIP_OUTSIDE_CI("the rust-src package is not installed (no /usr/src/rustc-*/library)");
    std::set<std::string> skipped = skipped_files();
    ASSERT_FALSE(skipped.empty()) << "tests/corpus/skipped.txt is missing or empty";

    std::vector<std::string> files;
    size_t skipped_here = 0;
    for (const char* tree : {"library", "compiler"}) {
        for (const auto& entry : fs::recursive_directory_iterator(*root / tree)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".rs") continue;
            // Relative to the root, so the path starts with `library/` or `compiler/` and can
            // match a list entry exactly.
            std::string relative = fs::relative(entry.path(), *root).string();
            if (skipped.count(relative)) {
                ++skipped_here;
                continue;
            }
            files.push_back(entry.path().string());
        }
    }
    // Directory iteration order is unspecified; sorting makes the tool's output repeatable.
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 1000u) << "suspiciously few files under " << root->string();

    std::vector<std::string> args{TF_EXPAND_PATH, "--check-parse"};
    args.insert(args.end(), files.begin(), files.end());
    ToolRun r = run_tool(args);
    // Ties the total to the files passed: for 1200 files the output must contain `1200 files, `.
    std::string expected_tail = std::to_string(files.size()) + " files, ";
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 20000);
    EXPECT_NE(r.output.find(expected_tail), std::string::npos) << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find(" items, 0 failures\n"), std::string::npos) << r.output.substr(0, 20000);
    std::printf("[corpus] %zu files checked, %zu skipped by list\n", files.size(), skipped_here);
}

// The tool's own contract on a small fixture: a failure is reported as
// FILE:LINE:COL: error: MESSAGE, followed by the totals, with exit status 1.
TEST(CorpusParse, ToolReportsFailuresWithLocationAndTotals) {
    fs::path dir = fs::temp_directory_path() / ("tf-check-parse-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path good = dir / "good.rs", bad = dir / "bad.rs";
    std::ofstream(good) << "#![allow(dead_code)]\nfn a() {}\nstruct S;\n";
    std::ofstream(bad) << "fn a() {}\n\n  fn b(x) {}\n";
    ToolRun r = run_tool({TF_EXPAND_PATH, "--check-parse", good.string(), bad.string()});
    fs::remove_all(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(bad.string() + ":3:"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(": error: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("2 files, 4 items, 1 failures\n"), std::string::npos) << r.output;
}
