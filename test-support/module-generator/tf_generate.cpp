// Writes generated macro calls (test-support/module-generator) as files, for
// the fuzz target's seeds and for building them with the real compiler:
//
//   tf-generate calls FIRST COUNT DIR   one file per seed, DIR/gen-SEED.rs
//   tf-generate crate FIRST COUNT FILE  the valid cases as one crate root,
//                                       each in a module `case_SEED`, with
//                                       the rejected ones in FILE.rejected
//   tf-generate show SEED               one case on standard output
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "module_generator.h"

namespace {

int usage() {
    std::fputs("usage: tf-generate calls FIRST COUNT DIR | crate FIRST COUNT FILE | show SEED\n", stderr);
    return 2;
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// A case as items of a crate: the macros by their short names, as the fuzz
// target's form writes them.
std::string as_module(uint64_t seed, const tf::generator::GeneratedCase& c) {
    return "// " + c.summary + "\npub mod case_" + std::to_string(seed) +
           " {\nuse unsafe_target_feature::{target_feature_dispatch, unsafe_target_feature, "
           "unsafe_target_feature_specialize};\n" +
           c.prelude + c.call + "}\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    const uint64_t first = std::strtoull(argv[2], nullptr, 10);
    if (mode == "show" && argc == 3) {
        const auto c = tf::generator::generate_case(first);
        std::printf("// %s\n%s%s", c.summary.c_str(), c.prelude.c_str(), c.call.c_str());
        return 0;
    }
    if (argc != 5) return usage();
    const uint64_t count = std::strtoull(argv[3], nullptr, 10);
    const std::string out = argv[4];
    if (mode == "calls") {
        for (uint64_t seed = first; seed < first + count; ++seed) {
            const auto c = tf::generator::generate_case(seed);
            if (!write_file(out + "/gen-" + std::to_string(seed) + ".rs", c.call)) return 1;
        }
        return 0;
    }
    if (mode == "crate") {
        const std::string head = "#![allow(warnings)]\n";
        std::string valid = head, rejected = head;
        for (uint64_t seed = first; seed < first + count; ++seed) {
            const auto c = tf::generator::generate_case(seed);
            (c.valid ? valid : rejected) += as_module(seed, c);
        }
        return write_file(out, valid) && write_file(out + ".rejected", rejected) ? 0 : 1;
    }
    return usage();
}
