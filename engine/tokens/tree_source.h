// Where lazy input comes from: the compiler's side of the bridge, or a
// stand-in for it in tests. One source serves one macro call; every stream
// holding its lazy tokens points at it, and it outlives them all.
//
// A group's contents are fetched one level at a time, the first time the
// engine looks inside; nested groups arrive lazy again, except invisible
// ones, whose contents come inline because the grammar looks through them.
// Texts are fetched one token at a time, the first time one is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/pod_vector.h"
#include "tokens/token.h"

namespace tf {

class TokenStream;

class TreeSource {
public:
    TreeSource() = default;
    TreeSource(const TreeSource&) = delete;
    TreeSource& operator=(const TreeSource&) = delete;
    virtual ~TreeSource();

    // The group with `open`'s handle as a stream of its own: its Open entry
    // (no longer lazy), its top-level trees, its Close entry at `close`.
    const TokenStream& group(const Token& open, Span close);
    // The same for a group whose contents after its leading inner
    // attributes are not read: the source may hand those over as one inert
    // tree. Whichever of the two is asked first answers both after.
    const TokenStream& group_head(const Token& open, Span close);
    // The same if already fetched, else null.
    const TokenStream* fetched_group(uint32_t handle) const;

    struct Text {
        std::string_view text;  // name without r#, or literal source
        bool raw = false;
    };
    // The text of a lazy Ident or Literal.
    const Text& text(const Token& token);
    // A text fetched before, by its index (Token::text_offset without
    // kSourceText).
    const Text& text_at(uint32_t index) const { return texts_[index]; }
    uint32_t text_index(const Token& token);

    // Handles the source has handed out so far.
    uint32_t handle_count() const { return static_cast<uint32_t>(slots_.size()); }
    // Entries of the groups fetched so far, all together.
    size_t entries_fetched() const { return entries_fetched_; }

protected:
    // Handles [first, first + count) now exist (an answer introduced them).
    void add_handles(uint32_t first, uint32_t count);

    // Appends the top-level trees of group `open` to `contents` (which holds
    // its Open entry already) and returns; the caller closes it. Throws on
    // a broken answer.
    virtual void fetch_group(const Token& open, TokenStream& contents) = 0;
    // The same, or a head of it (abi.h, `group_head`); the whole by default.
    virtual void fetch_group_head(const Token& open, TokenStream& contents) { fetch_group(open, contents); }
    // The text of a leaf, an identifier with its `r#`; it must stay valid
    // for the source's lifetime. Throws on a broken answer.
    virtual std::string_view fetch_text(uint32_t handle) = 0;

private:
    const TokenStream& fetch(const Token& open, Span close, bool head);

    // Per handle: 0 when nothing is fetched, else 1 + the index into
    // `groups_` (a group) or `texts_` (a leaf).
    PodVector<uint32_t> slots_;
    // Owned; each on the heap so that a stream handed out stays put.
    PodVector<TokenStream*> groups_;
    PodVector<Text> texts_;
    size_t entries_fetched_ = 0;
};

}  // namespace tf
