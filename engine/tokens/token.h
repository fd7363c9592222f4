// Token trees as the compiler hands them to a macro, stored flat.
//
// A stream is one vector of entries. A group is an Open entry, its contents,
// and a Close entry; the Open entry records how many entries follow it up to
// and including its Close, so skipping a group is O(1) and copying a subtree
// is a copy of a contiguous range. Texts live in the stream's own pool.
//
// Under the compiler, input arrives lazily (tokens/tree_source.h): a group
// whose contents have not been asked for is an Open directly followed by its
// Close, marked lazy, and an identifier or literal whose text has not been
// asked for is marked the same way; its handle names it to the source.
#pragma once
#include <cstdint>

#include "base/span.h"

namespace tf {

enum class TokenKind : uint8_t { Ident, Punct, Literal, Open, Close };

enum class Delimiter : uint8_t { Parenthesis, Bracket, Brace, None };

enum class Spacing : uint8_t { Alone, Joint };

// Marks a token or group that did not come from the compiler's input, so the
// bridge must build it anew instead of reusing the original by handle.
inline constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

// `text_length` of a lazy token: its text or contents are still with the
// source.
inline constexpr uint32_t kLazy = 0xFFFFFFFFu;
// Set in `text_offset` when the text lives in the source, not the pool.
inline constexpr uint32_t kSourceText = 0x80000000u;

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
    uint32_t handle = kNoHandle;  // the original tree, for the bridge

    // Text (Ident, Literal) or contents (Open) not fetched yet.
    bool is_lazy() const { return text_length == kLazy; }
    // Punct: the character, which `text_offset` holds.
    char punct() const { return static_cast<char>(text_offset); }
    bool is_punct(char c) const { return kind == TokenKind::Punct && punct() == c; }
    // A group with invisible delimiters, which print nothing.
    bool is_invisible_group() const { return kind == TokenKind::Open && delimiter == Delimiter::None; }
};

}  // namespace tf
