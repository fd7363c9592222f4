// The table of features that the standard library detects at run time,
// checked against the compilers: every x86 name that the dispatcher may
// check must compile without a warning on Rust 1.63 and on the current
// stable compiler, every aarch64 one must also be enabled by
// `#[target_feature]` (on 1.63's aarch64 standard library, and on stable's
// where it is installed), and every name it refuses must fail on one of them.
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

// Compiles `source` as a library crate for `target` ("" for the host), with
// warnings denied.
bool compiles(const std::string& rustc, const std::string& target, const std::string& source,
              std::string* output) {
    auto dir = std::filesystem::temp_directory_path() / ("tf-detect-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "lib.rs") << "#![deny(warnings)]\n" << source;
    std::string command = "cd '" + dir.string() + "' && '" + rustc + "' --edition 2021 --crate-type lib" +
                          (target.empty() ? "" : " --target " + target) +
                          " --emit=metadata -o lib.rmeta lib.rs";
    bool ok = run(command, output) == 0;
    std::filesystem::remove_all(dir);
    return ok;
}

// x86 names need only detect: the dispatcher checks them. An aarch64 name
// must also be enabled by the copy's `#[target_feature]`, which on aarch64
// takes fewer names than the detector does.
std::string uses(Arch arch, std::string_view feature, size_t index) {
    std::string name(feature);
    std::string i = std::to_string(index);
    if (arch == kArchX86) {
        return "pub fn detect" + i + "() -> bool { std::is_x86_feature_detected!(\"" + name + "\") }\n";
    }
    return "pub fn detect" + i + "() -> bool { std::arch::is_aarch64_feature_detected!(\"" + name +
           "\") }\n#[target_feature(enable = \"" + name + "\")]\npub unsafe fn enable" + i + "() {}\n";
}

bool is_163(const std::string& rustc) {
    std::string version;
    return run("'" + rustc + "' --version", &version) == 0 && version.rfind("rustc 1.63.", 0) == 0;
}

// Rust 1.63 at /usr/bin/rustc, and the stable compiler ($RUSTC, else rustc).
std::vector<std::string> compilers(std::string* missing) {
    std::vector<std::string> found;
    if (is_163("/usr/bin/rustc")) {
        found.push_back("/usr/bin/rustc");
    } else {
        *missing = "Rust 1.63 is not /usr/bin/rustc";
    }
    const char* env = std::getenv("RUSTC");
    std::string stable = env != nullptr && *env != '\0' ? env : "rustc";
    std::string version;
    if (run("'" + stable + "' --version", &version) == 0 && !is_163(stable)) {
        found.push_back(stable);
    } else {
        *missing = "no stable rustc besides 1.63 (set RUSTC or put rustc on PATH)";
    }
    return found;
}

void check_against(Arch arch, const std::string& target, const std::vector<std::string>& rustcs) {
    size_t count = 0;
    const std::string_view* names = detected_features(arch, &count);
    std::string all;
    for (size_t i = 0; i < count; ++i) all += uses(arch, names[i], i);
    for (const std::string& rustc : rustcs) {
        std::string output;
        EXPECT_TRUE(compiles(rustc, target, all, &output)) << rustc << ":\n" << output;
    }
    const std::string_view* refused = refused_features(arch, &count);
    for (size_t i = 0; i < count; ++i) {
        bool everywhere = true;
        std::string output;
        for (const std::string& rustc : rustcs) {
            everywhere = everywhere && compiles(rustc, target, uses(arch, refused[i], i), &output);
        }
        EXPECT_FALSE(everywhere) << refused[i] << " works on every compiler: move it to the detected names";
    }
}

TEST(DetectableFeatures, TheCompilersDetectEveryX86NameOfTheTableAndNoRefusedOne) {
    std::string missing;
    std::vector<std::string> rustcs = compilers(&missing);
    if (!missing.empty()) TF_SKIP_OUTSIDE_CI(missing);
    check_against(kArchX86, "", rustcs);
}

// Rust 1.63 must have its aarch64 standard library (Debian's
// libstd-rust-dev:arm64); the stable compiler joins where it has one too.
TEST(DetectableFeatures, TheCompilersDetectAndEnableEveryAarch64NameOfTheTableAndNoRefusedOne) {
    const std::string target = "aarch64-unknown-linux-gnu";
    std::string missing;
    std::vector<std::string> rustcs;
    std::string output;
    for (const std::string& rustc : compilers(&missing)) {
        if (compiles(rustc, target, "pub fn f() -> bool { std::env::args().count() > 0 }\n", &output)) {
            rustcs.push_back(rustc);
        } else if (is_163(rustc)) {
            TF_SKIP_OUTSIDE_CI("Rust 1.63 has no aarch64 standard library (apt-get install libstd-rust-dev:arm64)");
        }
    }
    if (rustcs.empty()) TF_SKIP_OUTSIDE_CI("Rust 1.63 is not /usr/bin/rustc");
    check_against(kArchAarch64, target, rustcs);
}

#endif

}  // namespace
}  // namespace tf
