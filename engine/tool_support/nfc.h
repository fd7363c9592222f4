// Unicode normalization form C, which the compiler applies to identifiers.
#pragma once
#include <string>
#include <string_view>

namespace tf {

// The NFC form of valid UTF-8 text; ASCII text comes back unchanged.
std::string to_nfc(std::string_view utf8);

}  // namespace tf
