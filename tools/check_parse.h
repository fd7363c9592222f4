// `tf-expand --check-parse FILE...`: the parser's round trip on real files.
#pragma once
#include <string>
#include <vector>

namespace tf {

// Prints a line per difference and a summary; returns the exit status.
int check_parse(const std::vector<std::string>& files);

}  // namespace tf
