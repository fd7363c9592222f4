// String literals: their value, and one read from a stream.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "parse_stream/parse_stream.h"
#include "syntax/ast.h"

namespace tf::syntax {

// The value of a string literal's source text ("..." or r#"..."#, escapes
// resolved), or nothing when the text is not a plain or raw string literal
// (byte, C and suffixed strings are not).
std::optional<std::string> string_literal_value(std::string_view text);

// One string literal; invisible groups around it are looked through.
// Otherwise "expected string literal".
Result<LitStr> parse_lit_str(ParseStream& input);
// The whole stream as exactly one string literal ("unexpected token" for
// leftovers).
Result<LitStr> parse_single_lit_str(ParseStream input);

}  // namespace tf::syntax
