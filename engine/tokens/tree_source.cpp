/*
 * Answers requests for a lazy group's contents or a leaf's text by handle, asking the derived
 * source on the first request and its own store afterwards. Handles must be registered through
 * add_handles before they can be fetched. Groups and texts share one slot table that does not say
 * which kind a slot holds, so the caller must ask with the right kind of token.
 */
#include "tokens/tree_source.h"

#include <stdexcept>

#include "tokens/token_stream.h"

namespace tf {

TreeSource::~TreeSource() {
    for (TokenStream* group : groups_) delete group;
}

void TreeSource::add_handles(uint32_t first, uint32_t count) {
    if (first != slots_.size()) throw std::runtime_error("the bridge numbered trees out of order");
    // Keeps the total at or below kNoHandle - 1, so no real handle equals kNoHandle.
    if (count > kNoHandle - 1 - first) throw std::runtime_error("too many token trees");
    slots_.resize(size_t{first} + count, 0);
}

const TokenStream* TreeSource::fetched_group(uint32_t handle) const {
    if (handle >= slots_.size() || slots_[handle] == 0) return nullptr;
    return groups_[slots_[handle] - 1];
}

const TokenStream& TreeSource::group(const Token& open, Span close) { return fetch(open, close, false); }

const TokenStream& TreeSource::group_head(const Token& open, Span close) { return fetch(open, close, true); }

const TokenStream& TreeSource::fetch(const Token& open, Span close, bool head) {
    if (const TokenStream* fetched = fetched_group(open.handle)) return *fetched;
    if (open.handle >= slots_.size()) throw std::runtime_error("a lazy group with an unknown handle");
    // Owned by groups_ from the start, so that a throwing fetch frees it.
    groups_.push_back(nullptr);
    TokenStream* contents = groups_.back() = new TokenStream;
    contents->set_source(this);
    size_t at = contents->open_group(open.delimiter, open.span, open.whole_span, open.handle);
    if (head) {
        fetch_group_head(open, *contents);
    } else {
        fetch_group(open, *contents);
    }
    contents->close_group(at, close);
    entries_fetched_ += contents->size();
    // Set only after the fetch succeeded: after a throw the slot is still 0 and a later request
    // asks the source again.
    slots_[open.handle] = static_cast<uint32_t>(groups_.size());
    return *contents;
}

uint32_t TreeSource::text_index(const Token& token) {
    const uint32_t handle = token.handle;
    if (handle >= slots_.size()) throw std::runtime_error("a lazy token with an unknown handle");
    if (slots_[handle] == 0) {
        std::string_view text = fetch_text(handle);
        Text entry{text, false};
        // Only identifiers lose the prefix: `r#type` becomes `type` with raw set, while a raw
        // string literal keeps its `r#`.
        if (token.kind == TokenKind::Ident && text.substr(0, 2) == "r#") {
            entry.text = text.substr(2);
            entry.raw = true;
        }
        if (entry.text.empty()) throw std::runtime_error("the bridge sent an empty token text");
        texts_.push_back(entry);
        slots_[handle] = static_cast<uint32_t>(texts_.size());
    }
    return slots_[handle] - 1;
}

const TreeSource::Text& TreeSource::text(const Token& token) { return texts_[text_index(token)]; }

}  // namespace tf
