// The table of features a dispatched copy may have, by architecture and Rust
// version, and checked against the compilers: on Rust 1.63 and on the
// current stable compiler, for x86_64 and (with their aarch64 standard
// libraries) aarch64, every name that the table accepts for that version is
// both enabled by `#[target_feature]` and detected at run time without a
// warning, and every other name of the table fails.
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

TEST(DetectableFeatures, EachVersionAcceptsWhatItBothEnablesAndDetects) {
    struct Case {
        const char* feature;
        unsigned minor;
        uint8_t accepted, known;
        unsigned later;
    };
    const uint8_t both = kArchX86 | kArchAarch64;
    const Case cases[] = {
        {"avx2", 63, kArchX86, kArchX86, 0},
        {"sse4.1", 95, kArchX86, kArchX86, 0},
        {"neon", 63, kArchAarch64, kArchAarch64, 0},
        {"aes", 63, both, both, 0},
        // The AVX-512 family's `target_feature` is stable from 1.89.
        {"avx512f", 63, kArchNone, kArchX86, 89},
        {"avx512f", 88, kArchNone, kArchX86, 89},
        {"avx512f", 89, kArchX86, kArchX86, 0},
        {"gfni", 120, kArchX86, kArchX86, 0},
        // On aarch64 from 1.63, on x86 from 1.89.
        {"sm4", 63, kArchAarch64, both, 89},
        {"sm4", 95, both, both, 0},
        // Detected, but its `target_feature` is gated on every version.
        {"rtm", 95, kArchNone, kArchX86, 0},
        // Detected, but no `target_feature` name.
        {"pmull", 95, kArchNone, kArchAarch64, 0},
        {"frob", 95, kArchNone, kArchNone, 0},
        {"", 95, kArchNone, kArchNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.feature) + " on 1." + std::to_string(c.minor));
        FeatureArches arches = feature_arches(c.feature, c.minor);
        EXPECT_EQ(arches.accepted, c.accepted);
        EXPECT_EQ(arches.known, c.known);
        EXPECT_EQ(arches.later, c.later);
    }
}

TEST(DetectableFeatures, EveryVersionIsWithinTheCheckedRange) {
    size_t count = 0;
    const FeatureEntry* table = feature_table(&count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(table[i].name);
        if (table[i].since == kNotStable) continue;
        EXPECT_GE(table[i].since, kOldestRustMinor);
        EXPECT_LE(table[i].since, kNewestKnownRustMinor);
    }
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

// What a copy and its check need of the compiler: the name in the copy's
// `#[target_feature]` and in the detection macro.
std::string uses(const ArchSpelling& arch, std::string_view feature, size_t index) {
    std::string name(feature);
    std::string i = std::to_string(index);
    return "pub fn detect" + i + "() -> bool { std::arch::" + arch.detection_macro + "!(\"" + name +
           "\") }\n#[target_feature(enable = \"" + name + "\")]\npub unsafe fn enable" + i + "() {}\n";
}

// The minor version of `rustc --version`, 0 if it does not run.
unsigned minor_version(const std::string& rustc) {
    std::string version;
    if (run("'" + rustc + "' --version", &version) != 0 || version.rfind("rustc 1.", 0) != 0) return 0;
    return static_cast<unsigned>(std::strtoul(version.c_str() + 8, nullptr, 10));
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

// Every name that the table accepts for a compiler's version compiles there
// without a warning, and every other name of the architecture fails, so
// that neither the compiler's E0658 nor a warning reaches a user.
void check_against(Arch arch, const std::string& target, const std::vector<std::string>& rustcs) {
    size_t count = 0;
    const ArchSpelling* spellings = arch_spellings(&count);
    const ArchSpelling* spelling = spellings;
    while (spelling->arch != arch) ++spelling;
    const FeatureEntry* table = feature_table(&count);
    for (const std::string& rustc : rustcs) {
        const unsigned minor = minor_version(rustc);
        SCOPED_TRACE(rustc + " (1." + std::to_string(minor) + ")");
        std::string all;
        for (size_t i = 0; i < count; ++i) {
            const FeatureEntry& entry = table[i];
            if (entry.arch == arch && entry.since != kNotStable && entry.since <= minor)
                all += uses(*spelling, entry.name, i);
        }
        std::string output;
        EXPECT_TRUE(compiles(rustc, target, all, &output)) << output;
        for (size_t i = 0; i < count; ++i) {
            const FeatureEntry& entry = table[i];
            if (entry.arch != arch || (entry.since != kNotStable && entry.since <= minor)) continue;
            output.clear();
            EXPECT_FALSE(compiles(rustc, target, uses(*spelling, entry.name, i), &output))
                << entry.name << " compiles: the table should accept it from 1." << minor << " on";
        }
    }
}

TEST(DetectableFeatures, TheCompilersTakeEveryX86NameTheTableAcceptsForThemAndNoOther) {
    std::string missing;
    std::vector<std::string> rustcs = compilers(&missing);
    if (!missing.empty()) TF_SKIP_OUTSIDE_CI(missing);
    check_against(kArchX86, "", rustcs);
}

// Rust 1.63 must have its aarch64 standard library (Debian's
// libstd-rust-dev:arm64); the stable compiler joins where it has one too.
TEST(DetectableFeatures, TheCompilersTakeEveryAarch64NameTheTableAcceptsForThemAndNoOther) {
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
