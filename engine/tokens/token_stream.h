// An owned, flat token-tree stream and a cursor over it.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/token.h"

namespace tf {

class TokenStream {
public:
    // --- building -------------------------------------------------------
    void push_ident(std::string_view name, Span span, bool raw = false,
                    uint32_t handle = kNoHandle);
    void push_punct(char ch, Spacing spacing, Span span,
                    uint32_t handle = kNoHandle);
    void push_literal(std::string_view text, Span span,
                      uint32_t handle = kNoHandle);
    // Opens a group; returns the index of its Open entry for close_group.
    size_t open_group(Delimiter delimiter, Span open_span, Span whole_span,
                      uint32_t handle = kNoHandle);
    void close_group(size_t open_index, Span close_span);
    // Appends a balanced range [begin, end) of another stream, deep.
    void append(const TokenStream& other, size_t begin, size_t end);
    void append(const TokenStream& other) { append(other, 0, other.size()); }
    // Appends one token tree of `other` starting at `index` (a group whole).
    void append_tree(const TokenStream& other, size_t index);
    void clear();

    // --- reading --------------------------------------------------------
    size_t size() const { return tokens_.size(); }
    bool empty() const { return tokens_.empty(); }
    const Token& operator[](size_t i) const { return tokens_[i]; }
    Token& mutable_token(size_t i) { return tokens_[i]; }
    // Identifier name (without r#) or literal source text.
    std::string_view text(const Token& t) const {
        return std::string_view(pool_).substr(t.text_offset, t.text_length);
    }
    std::string_view text(size_t i) const { return text(tokens_[i]); }
    // Index one past the tree that starts at i.
    size_t tree_end(size_t i) const {
        return tokens_[i].kind == TokenKind::Open ? i + tokens_[i].extent + 1
                                                  : i + 1;
    }
    // Index of the Close entry of the group that opens at i.
    size_t close_of(size_t i) const { return i + tokens_[i].extent; }

    // Replaces the text of an identifier in place (the token becomes new).
    void rename_ident(size_t i, std::string_view name, bool raw = false);

    const std::vector<Token>& tokens() const { return tokens_; }

private:
    uint32_t intern(std::string_view s);

    std::vector<Token> tokens_;
    std::string pool_;
};

// A position in a stream that cannot pass `end`: either the end of the
// stream or the Close entry of the group whose contents it walks.
// Copying a cursor is a fork.
struct Cursor {
    const TokenStream* stream = nullptr;
    uint32_t pos = 0;
    uint32_t end = 0;

    static Cursor over(const TokenStream& s) {
        return Cursor{&s, 0, static_cast<uint32_t>(s.size())};
    }
    bool eof() const { return pos >= end; }
    const Token& token() const { return (*stream)[pos]; }
    std::string_view text() const { return stream->text(pos); }
    // Skips the current tree (a group counts as one).
    void bump() { pos = static_cast<uint32_t>(stream->tree_end(pos)); }
    // Cursor over the contents of the group at the current position.
    Cursor inside() const {
        assert(token().kind == TokenKind::Open);
        return Cursor{stream, pos + 1, static_cast<uint32_t>(stream->close_of(pos))};
    }
    // The span at the end of this cursor's range: the Close delimiter of the
    // enclosing group, or `fallback` (the call site) at the top level.
    Span end_span(Span fallback) const {
        return end < stream->size() ? (*stream)[end].span : fallback;
    }
};

}  // namespace tf
