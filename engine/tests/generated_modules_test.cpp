// Generated macro calls (test-support/module-generator) through the C ABI
// and the bridge simulator, with every check of the fuzz target: lazy
// against eager token for token with spans, a sound response, the same
// bytes twice, and no compile error for a valid case, one for a rejected
// item. TF_GENERATED_SEEDS=FIRST:COUNT runs other seeds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge_check/expansion_check.h"
#include "bridge_check/macro_call.h"
#include "module_generator.h"

namespace tf::bridge_check {
namespace {

struct SeedRange {
    uint64_t first = 0, count = 20000;
};

SeedRange seed_range() {
    SeedRange range;
    if (const char* env = std::getenv("TF_GENERATED_SEEDS")) {
        char* end = nullptr;
        range.first = std::strtoull(env, &end, 10);
        if (end != nullptr && *end == ':') range.count = std::strtoull(end + 1, nullptr, 10);
    }
    return range;
}

TEST(GeneratedModules, PassEveryCheckOfTheBridge) {
    const SeedRange range = seed_range();
    uint64_t valid = 0, failures = 0;
    for (uint64_t seed = range.first; seed < range.first + range.count; ++seed) {
        const generator::GeneratedCase c = generator::generate_case(seed);
        const auto call = read_macro_call(c.call);
        ASSERT_TRUE(call.has_value()) << "seed " << seed << " is not a macro call:\n" << c.call;
        valid += c.valid;
        const std::string finding = check_expansion(*call, c.valid ? Expected::NoError : Expected::AnError);
        if (finding.empty()) continue;
        ADD_FAILURE() << "seed " << seed << " (" << c.summary << "; tf-generate show " << seed
                      << "): " << finding.substr(0, 2000) << "\n" << c.prelude << c.call;
        if (++failures == 5) break;
    }
    // Both kinds come in every long enough range.
    if (range.count >= 100) {
        EXPECT_GT(valid, range.count / 2);
        EXPECT_LT(valid, range.count);
    }
}

TEST(GeneratedModules, TheSameSeedGivesTheSameCase) {
    for (uint64_t seed : {0u, 1u, 77u, 4096u}) {
        const generator::GeneratedCase a = generator::generate_case(seed), b = generator::generate_case(seed);
        EXPECT_EQ(a.call, b.call);
        EXPECT_EQ(a.valid, b.valid);
    }
    EXPECT_NE(generator::generate_case(1).call, generator::generate_case(2).call);
}

}  // namespace
}  // namespace tf::bridge_check
