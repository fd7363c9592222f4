// tf-expand's command line: the options, then one of its modes.
#include <cstdio>
#include <string>
#include <vector>

#include "check_parse.h"
#include "expand.h"
#include "options.h"
#include "tf_expand_main.h"

// The crate's version, given by the build (CMake from Cargo.toml, or
// build.rs from Cargo).
#ifndef TF_VERSION
#define TF_VERSION "unknown"
#endif

extern "C" int tf_expand_main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    tf::ParsedOptions parsed = tf::parse_options(args);
    const tf::Options& options = parsed.options;
    if (options.mode == tf::Options::Mode::Help && parsed.error.empty()) {
        std::fputs(tf::usage_text(), stdout);
        std::fputs("\n", stdout);
        std::fputs(tf::help_text(), stdout);
        return tf::kExitClean;
    }
    if (options.mode == tf::Options::Mode::Version && parsed.error.empty()) {
        std::printf("tf-expand %s\n", TF_VERSION);
        return tf::kExitClean;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "tf-expand: %s\n%s(tf-expand --help tells more)\n", parsed.error.c_str(),
                     tf::usage_text());
        return tf::kExitUsage;
    }
    if (options.mode == tf::Options::Mode::CheckParse) return tf::check_parse(options.files);
    return tf::run_expand(options);
}
