// Token trees to text, for diagnostics in tests and for the tools.
#pragma once
#include <string>

#include "tokens/token_stream.h"

namespace tf {

// Tokens separated as the compiler's own Display does: a space after every
// token except joint punctuation; invisible groups print their contents.
std::string to_text(const TokenStream& stream);
std::string to_text(const TokenStream& stream, size_t begin, size_t end);

// A dump for differential tests: one token per line with its kind and, for
// punctuation, its spacing. Identical to the test-support proc macro's dump
// of the compiler's own token trees.
std::string to_dump(const TokenStream& stream);

}  // namespace tf
