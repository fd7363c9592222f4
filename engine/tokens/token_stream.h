// An owned, flat token-tree stream and a cursor over it.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/text_pool.h"
#include "tokens/token.h"
#include "base/pod_vector.h"
#include "tokens/tree_source.h"

namespace tf {

class TokenStream {
public:
    // --- building -------------------------------------------------------
    void push_ident(std::string_view name, Span span, bool raw = false,
                    uint32_t handle = kNoHandle);
    // An identifier whose name is `a`, `b` and `c` run together; none of
    // them may lie in this stream's own texts.
    void push_ident_joined(std::string_view a, std::string_view b, std::string_view c, Span span);
    void push_punct(char ch, Spacing spacing, Span span,
                    uint32_t handle = kNoHandle);
    void push_literal(std::string_view text, Span span,
                      uint32_t handle = kNoHandle);
    // Opens a group; returns the index of its Open entry for close_group.
    size_t open_group(Delimiter delimiter, Span open_span, Span whole_span,
                      uint32_t handle = kNoHandle);
    void close_group(size_t open_index, Span close_span);
    // A token the source still holds: an Ident or Literal without its text,
    // or an Open (with `close_span` for its Close) without its contents.
    void push_lazy(TokenKind kind, Span span, uint32_t handle, Delimiter delimiter = Delimiter::None,
                   Span whole_span = {}, Span close_span = {});
    // Appends a balanced range [begin, end) of another stream, deep. A lazy
    // group is copied lazy, whether fetched or not: contents_of() reads it
    // in the copy as in the original.
    void append(const TokenStream& other, size_t begin, size_t end);
    void append(const TokenStream& other) { append(other, 0, other.size()); }
    // Appends one token tree of `other` starting at `index` (a group whole).
    void append_tree(const TokenStream& other, size_t index);
    void clear();
    // Room for `entries` more entries and `text_bytes` more bytes of text.
    void reserve(size_t entries, size_t text_bytes);

    // The source of this stream's lazy tokens, if it has any.
    TreeSource* source() const { return source_; }
    void set_source(TreeSource* source) { source_ = source; }

    // --- reading --------------------------------------------------------
    size_t size() const { return tokens_.size(); }
    // Entries of this stream and of every group its source has handed over
    // so far: after parsing, how much input a rewriting reads, by which it
    // sizes its output.
    size_t entries_read() const { return size() + (source_ ? source_->entries_fetched() : 0); }
    // Bytes of text held by the stream itself (not by its source).
    size_t text_bytes() const { return pool_.size(); }
    bool empty() const { return tokens_.empty(); }
    // Fetches a lazy identifier's or literal's text first, so `raw` and
    // text() can be read from the result.
    TF_ALWAYS_INLINE const Token& operator[](size_t i) const {
        const Token& t = tokens_[i];
        if (t.is_lazy() && t.kind != TokenKind::Open) fetch_text(i);
        return t;
    }
    Token& mutable_token(size_t i) {
        (void)(*this)[i];
        return tokens_[i];
    }
    // Identifier name (without r#) or literal source text.
    std::string_view text(const Token& t) const {
        if (t.text_offset & kSourceText && t.text_length != kLazy) {
            return source_->text_at(t.text_offset & ~kSourceText).text;
        }
        if (t.is_lazy()) return source_->text(t).text;
        return pool_.view(t.text_offset, t.text_length);
    }
    std::string_view text(size_t i) const { return text((*this)[i]); }
    // Whether the text is the input's own (not written by the engine).
    static bool text_from_source(const Token& t) {
        return t.is_lazy() || (t.text_offset & kSourceText) != 0;
    }
    // Index one past the tree that starts at i.
    size_t tree_end(size_t i) const {
        return tokens_[i].kind == TokenKind::Open ? i + tokens_[i].extent + 1
                                                  : i + 1;
    }
    // Index of the Close entry of the group that opens at i.
    size_t close_of(size_t i) const { return i + tokens_[i].extent; }
    // The contents of the group that opens at i, as a stream and the range
    // [begin, end) in it: this stream, or the source's copy of a lazy group.
    const TokenStream& contents_of(size_t i, size_t& begin, size_t& end) const;
    // The same for a reader of the leading inner attributes alone: a lazy
    // group may come as its head (TreeSource::group_head).
    const TokenStream& head_of(size_t i, size_t& begin, size_t& end) const;

    // Replaces the text of an identifier in place (the token becomes new).
    void rename_ident(size_t i, std::string_view name, bool raw = false);
    // Replaces the leaf at `i` with the leaf at `j` of `other` (which may be
    // this stream), its text brought over as append() brings it.
    void replace_leaf(size_t i, const TokenStream& other, size_t j);

    // The entries as stored: lazy tokens are not fetched.
    const PodVector<Token>& tokens() const { return tokens_; }

private:
    uint32_t intern(std::string_view s);
    void fetch_text(size_t i) const;
    // The copy itself: the entries in one piece, then their texts.
    void append_flat(const TokenStream& other, size_t begin, size_t end);

    // Mutable: fetching a lazy token's text fills in the entry in place,
    // which moves nothing.
    mutable PodVector<Token> tokens_;
    TextPool pool_;
    TreeSource* source_ = nullptr;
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
    // Cursor over the contents of the group at the current position. For a
    // lazy group this fetches them, and the cursor walks another stream.
    Cursor inside() const {
        assert(stream->tokens()[pos].kind == TokenKind::Open);
        size_t begin = 0, close = 0;
        const TokenStream& s = stream->contents_of(pos, begin, close);
        return Cursor{&s, static_cast<uint32_t>(begin), static_cast<uint32_t>(close)};
    }
    // The same where only the leading inner attributes are read.
    Cursor inside_head() const {
        assert(stream->tokens()[pos].kind == TokenKind::Open);
        size_t begin = 0, close = 0;
        const TokenStream& s = stream->head_of(pos, begin, close);
        return Cursor{&s, static_cast<uint32_t>(begin), static_cast<uint32_t>(close)};
    }
    // The span at the end of this cursor's range: the Close delimiter of the
    // enclosing group, or `fallback` (the call site) at the top level.
    Span end_span(Span fallback) const {
        return end < stream->size() ? (*stream)[end].span : fallback;
    }
};

}  // namespace tf
