// Running another program (rustc, rustfmt) with a fixed argument list: no
// shell, so nothing in an argument is ever interpreted.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

// Starts argv[0] (looked up on PATH) with `argv`, writes `input` to its
// stdin and returns what it wrote to stdout; nothing when it cannot be
// started or does not exit with status 0. Its stderr is discarded.
std::optional<std::string> run_program(const std::vector<std::string>& argv, std::string_view input = {});

}  // namespace tf
