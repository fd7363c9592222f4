// rustfmt's rendering of Rust text.
#pragma once
#include <optional>
#include <string>

namespace tf {

// Nothing when rustfmt is not installed or rejects the text.
std::optional<std::string> rustfmt(const std::string& text);

}  // namespace tf
