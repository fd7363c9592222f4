// The table of features that the standard library detects at run time,
// checked against the compilers: every x86 name that the dispatcher may
// check must compile without a warning on Rust 1.63 and on the current
// stable compiler, and every name it refuses must fail on one of them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dispatch/detectable_features.h"
#include "skip_outside_ci.h"

namespace tf {
namespace {

TEST(DetectableFeatures, NamesBelongToTheirArchitectures) {
    EXPECT_EQ(feature_arches("avx2").detected, kArchX86);
    EXPECT_EQ(feature_arches("sse4.1").detected, kArchX86);
    EXPECT_EQ(feature_arches("neon").detected, kArchAarch64);
    EXPECT_EQ(feature_arches("aes").detected, kArchX86 | kArchAarch64);
    EXPECT_EQ(feature_arches("avx512fp16").detected, kArchNone);
    EXPECT_EQ(feature_arches("avx512fp16").refused, kArchX86);
    EXPECT_EQ(feature_arches("frob").detected | feature_arches("frob").refused, kArchNone);
}

#if defined(__x86_64__)

int run(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Compiles `body` as the main function of a crate with warnings denied.
bool compiles(const std::string& rustc, const std::string& body, std::string* output) {
    auto dir = std::filesystem::temp_directory_path() / ("tf-detect-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "main.rs") << "#![deny(warnings)]\nfn main() {\n" << body << "}\n";
    std::string command = "cd '" + dir.string() + "' && '" + rustc +
                          "' --edition 2021 --emit=metadata -o main.rmeta main.rs";
    bool ok = run(command, output) == 0;
    std::filesystem::remove_all(dir);
    return ok;
}

std::string detect(std::string_view feature) {
    return "    let _ = std::is_x86_feature_detected!(\"" + std::string(feature) + "\");\n";
}

// Rust 1.63 at /usr/bin/rustc, and the stable compiler ($RUSTC, else rustc).
std::vector<std::string> compilers(std::string* missing) {
    std::vector<std::string> found;
    std::string version;
    if (run("/usr/bin/rustc --version", &version) == 0 && version.rfind("rustc 1.63.", 0) == 0) {
        found.push_back("/usr/bin/rustc");
    } else {
        *missing = "Rust 1.63 is not /usr/bin/rustc";
    }
    const char* env = std::getenv("RUSTC");
    std::string stable = env != nullptr && *env != '\0' ? env : "rustc";
    version.clear();
    if (run("'" + stable + "' --version", &version) == 0 && version.rfind("rustc 1.63.", 0) != 0) {
        found.push_back(stable);
    } else {
        *missing = "no stable rustc besides 1.63 (set RUSTC or put rustc on PATH)";
    }
    return found;
}

TEST(DetectableFeatures, TheCompilersDetectEveryX86NameOfTheTableAndNoRefusedOne) {
    std::string missing;
    std::vector<std::string> rustcs = compilers(&missing);
    if (!missing.empty()) TF_SKIP_OUTSIDE_CI(missing);
    size_t count = 0;
    const std::string_view* names = detected_features(kArchX86, &count);
    std::string all;
    for (size_t i = 0; i < count; ++i) all += detect(names[i]);
    for (const std::string& rustc : rustcs) {
        std::string output;
        EXPECT_TRUE(compiles(rustc, all, &output)) << rustc << ":\n" << output;
    }
    const std::string_view* refused = refused_features(kArchX86, &count);
    for (size_t i = 0; i < count; ++i) {
        bool everywhere = true;
        std::string output;
        for (const std::string& rustc : rustcs) everywhere = everywhere && compiles(rustc, detect(refused[i]), &output);
        EXPECT_FALSE(everywhere) << refused[i] << " is detected by every compiler: move it to the detected names";
    }
}

#endif

}  // namespace
}  // namespace tf
