// Rust source text to token trees, exactly as the compiler's own lexer
// produces them for a proc macro.
#pragma once
#include <string_view>

#include "base/diagnostic.h"
#include "tokens/source_map.h"
#include "tokens/token_stream.h"

namespace tf {

// Lexes `source` (a whole file: a BOM and a shebang line at its start are
// skipped, CR LF reads as LF). Spans are added to `source_map` under `file`:
// one per token, a group's Open entry also getting the whole group's span.
// As from the compiler: punctuation is joint when another punctuation
// character follows with nothing between; a lifetime is a joint `'` and an
// identifier; identifiers are in Unicode normalization form C; a doc comment
// becomes `#[doc = "..."]` (`#![doc = ...]` for an inner one) whose tokens
// all carry the comment's span. Fails, with the compiler's wording, on text
// that is not UTF-8, unbalanced delimiters, unterminated literals and
// comments, invalid escapes and numbers, reserved prefixes, and characters
// that start no token. Iterative: nesting depth costs no stack.
Result<TokenStream> lex(std::string_view source, SourceMap& source_map, uint32_t file);

}  // namespace tf
