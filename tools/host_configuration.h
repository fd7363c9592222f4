// The configuration tf-expand evaluates `cfg`s against: the host's, as the
// installed compiler reports it, with the command line's --cfg,
// --target-feature and --test on top.
#pragma once
#include <string>

#include "cfg.h"
#include "options.h"

namespace tf {

struct HostConfiguration {
    Configuration configuration;
    // Said on stderr: why a built-in configuration stands in for the
    // compiler's. Empty when the compiler answered.
    std::string note;
};

HostConfiguration host_configuration(const Options& options);

// The lines of `rustc --print cfg`, added to `configuration`; false when a
// line is not a cfg.
bool add_printed_cfg(std::string_view printed, Configuration& configuration);

// Whether a compiler of `rustc -vV`'s output removes true `cfg`s before a
// macro sees the item (1.87 and later). Unknown versions count as recent.
bool strips_true_cfg(std::string_view version_output);

}  // namespace tf
