// Rust source text to token trees, exactly as the compiler's own lexer
// produces them for a proc macro.
#pragma once
#include <string_view>

#include "parse/diagnostic.h"
#include "tokens/source_map.h"
#include "tokens/token_stream.h"

namespace tf {

// Lexes `source` (a whole file: a BOM and a shebang line at its start are
// skipped). Spans are added to `source_map` under `file`. Fails on
// unbalanced delimiters, unterminated literals and comments, and characters
// that start no token.
Result<TokenStream> lex(std::string_view source, SourceMap& source_map, uint32_t file);

}  // namespace tf
