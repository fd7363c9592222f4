// Token trees as the compiler hands them to a macro, stored flat.
//
// A stream is one vector of entries. A group is an Open entry, its contents,
// and a Close entry; the Open entry records how many entries follow it up to
// and including its Close, so skipping a group is O(1) and copying a subtree
// is a copy of a contiguous range. Texts live in the stream's own pool.
#pragma once
#include <cstdint>

#include "tokens/span.h"

namespace tf {

enum class TokenKind : uint8_t { Ident, Punct, Literal, Open, Close };

enum class Delimiter : uint8_t { Parenthesis, Bracket, Brace, None };

enum class Spacing : uint8_t { Alone, Joint };

// Marks a token or group that did not come from the compiler's input, so the
// bridge must build it anew instead of reusing the original by handle.
inline constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

struct Token {
    TokenKind kind = TokenKind::Punct;
    Delimiter delimiter = Delimiter::None;  // Open / Close
    Spacing spacing = Spacing::Alone;       // Punct
    bool raw = false;                       // Ident written as r#name
    uint32_t text_offset = 0;               // Ident / Literal: into the pool
    uint32_t text_length = 0;               // Punct: text_offset holds the char
    Span span;         // Open: open delimiter; Close: close delimiter
    Span whole_span;   // Open: the whole group
    uint32_t extent = 0;  // Open: entries after it up to and including Close
    uint32_t handle = kNoHandle;  // preorder index of the original tree
};

}  // namespace tf
