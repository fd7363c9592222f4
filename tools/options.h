// The command line of tf-expand and its exit status.
#pragma once
#include <string>
#include <vector>

namespace tf {

enum ExitStatus {
    kExitClean = 0,     // expanded (or parsed back), nothing to report
    kExitReported = 1,  // the macros, a cfg predicate or the file's syntax reported errors
    kExitUsage = 2,     // a wrong command line, or a file that cannot be read
};

struct Options {
    enum class Mode { Expand, CheckParse, Help, Version };
    Mode mode = Mode::Expand;
    bool plain = false;                        // no rustfmt
    bool test = false;                         // as `rustc --test`
    std::vector<std::string> cfgs;             // `--cfg` values, in order
    std::vector<std::string> target_features;  // `--target-feature` lists, in order
    std::vector<std::string> files;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line is usable
};

// `args` without the program name.
ParsedOptions parse_options(const std::vector<std::string>& args);

// The usage lines, for stderr after a wrong command line.
const char* usage_text();
// The whole of --help: usage, what the tool does, options, exit status.
const char* help_text();

}  // namespace tf
