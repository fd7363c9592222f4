// A run of sibling token trees in one stream, by position: what a syntax
// node keeps instead of a copy of its tokens. The stream must outlive the
// range; a stream that grows keeps its ranges valid, one that moves does not.
#pragma once
#include <cstdint>
#include <string_view>

#include "tokens/token_stream.h"

namespace tf {

struct TokenRange {
    const TokenStream* stream = nullptr;
    uint32_t begin = 0;
    uint32_t end = 0;

    // [begin, end) of `stream`.
    static TokenRange of(const TokenStream& s, size_t begin, size_t end) {
        return TokenRange{&s, static_cast<uint32_t>(begin), static_cast<uint32_t>(end)};
    }
    // The whole stream.
    static TokenRange all(const TokenStream& s) { return of(s, 0, s.size()); }
    // From `cursor` up to where `after` stands in the same stream.
    static TokenRange between(Cursor cursor, Cursor after) {
        return TokenRange{cursor.stream, cursor.pos, after.pos};
    }

    bool empty() const { return begin == end; }
    size_t size() const { return end - begin; }
    // Entries by their index in the range.
    const Token& operator[](size_t i) const { return (*stream)[begin + i]; }
    std::string_view text(size_t i) const { return stream->text(begin + i); }
    // A cursor over the range's trees.
    Cursor cursor() const { return Cursor{stream, begin, end}; }
};

// Appends the range's tokens, deep.
inline void append(TokenStream& out, TokenRange range) {
    if (!range.empty()) out.append(*range.stream, range.begin, range.end);
}

}  // namespace tf
