// `tf-expand FILE...`: every item carrying one of the two macro attributes
// replaced by the macro's expansion, as the compiler would receive it.
#pragma once
#include "options.h"

namespace tf {

// Prints the expanded files to stdout and diagnostics to stderr as
// `FILE:LINE:COL: error: MESSAGE`. Returns the exit status.
int run_expand(const Options& options);

}  // namespace tf
