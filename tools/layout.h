// The plain text layout of a token stream: the compiler's spacing, a line
// break after `;`, after a brace group and after an attribute, and braces
// indented, so that the output reads as code even where rustfmt is not there
// to tidy it.
#pragma once
#include <string>

#include "tokens/token_stream.h"

namespace tf {

std::string layout(const TokenStream& stream);

}  // namespace tf
