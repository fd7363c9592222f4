// The characters of Rust's punctuation tokens, `'` among them: the compiler
// hands a lifetime to a macro as a `'` and an identifier. One list for the
// lexer, the wire's decoder and the bridge's checks; the bridge's own match
// (src/bridge/rebuild.rs) is tested against it.
#pragma once
#include <cstdint>
#include <string_view>

namespace tf {

inline constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

constexpr bool is_punct_char(uint32_t c) {
    return c != 0 && c < 0x80 && kPunctChars.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace tf
