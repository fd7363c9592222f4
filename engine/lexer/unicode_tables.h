// Code point classes the lexer needs beyond ASCII.
//
// The identifier tables are XID_Start and XID_Continue; the escape table is
// the set of characters that Rust's `char::escape_debug` writes as `\u{..}`
// (non-printable and grapheme-extending ones), which is how the compiler
// escapes doc comment text. Both were generated once from the toolchains
// (Python's identifier rules, a Rust program over `escape_debug`); the ASCII
// part is handled by the lexer itself.
#pragma once

namespace tf {

bool is_xid_start_non_ascii(char32_t c);
bool is_xid_continue_non_ascii(char32_t c);
bool is_debug_escaped_non_ascii(char32_t c);

}  // namespace tf
