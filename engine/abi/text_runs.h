// New tokens that carry the call-site span go back in runs of source text
// rather than one record each: the bridge hands a run to the compiler's own
// lexer in one call, whose tokens all carry the call site, as the records
// would have. A run holds only what lexes back to exactly the same tokens:
// no invisible group, no `'`, no `$`-name, no negative literal, and a joint
// punctuation only right before another punctuation that does not start a
// comment with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "abi/hash_index.h"
#include "abi/wire.h"
#include "tokens/token_stream.h"

namespace tf::wire {

// Whether a tree may stand in a run (for a group, its whole group), decided
// in the encoder's one pass over the output, which already walks every
// group for its other answers. A tree that goes back as an Original record
// never does. A group of ours can only if every tree in it can, and each
// joint punctuation joins the next.
struct RunGroup {
    bool ok;
    const Token* joint;  // the previous tree, if a joint punctuation
};

inline bool is_joint_punct(const Token& t) { return t.kind == TokenKind::Punct && t.spacing == Spacing::Joint; }

// Whether a joint punctuation `before` may be written directly before the
// tree `after`: only another punctuation, and not `//` or `/*`.
inline bool joins(const Token& before, const Token& after) {
    if (after.kind != TokenKind::Punct) return false;
    const char a = static_cast<char>(after.text_offset);
    return !(static_cast<char>(before.text_offset) == '/' && (a == '/' || a == '*'));
}

// A group of the output that opens with `open`, before its trees.
inline RunGroup run_group(const Token& open, Span call_site) {
    return {open.delimiter != Delimiter::None && open.span == call_site && open.whole_span == call_site &&
                !open.is_lazy(),
            nullptr};
}

// The group's next tree, which may stand in a run or not.
inline void run_group_add(RunGroup& group, const Token& tree, bool runnable) {
    group.ok = group.ok && runnable && (!group.joint || joins(*group.joint, tree));
    group.joint = is_joint_punct(tree) ? &tree : nullptr;
}

// Whether the group, all of whose trees have come, may; `close` is its
// Close.
inline bool run_group_done(const RunGroup& group, const Token& close, Span call_site) {
    return group.ok && !group.joint && close.span == call_site;
}

// Whether the new leaf at `k` (not an Original) may.
bool run_leaf(const TokenStream& output, size_t k, Span call_site);

// One past the last tree of the run of siblings that starts at `k`, or `k`
// when that run is too short to be worth a call of the compiler's lexer.
size_t text_run_end(const TokenStream& output, const PodVector<uint8_t>& runnable, size_t k);

// Appends the source text of the entries [begin, end).
void append_run_text(const TokenStream& output, size_t begin, size_t end, std::string& text);

// The emit pass's runs: each distinct run text once in the pool, numbered,
// since the same template text comes again for every function rewritten.
class TextRuns {
public:
    // Writes the run of runnable trees from `k` as one TextRun record, its
    // text in `pool` unless an earlier run had it, and returns the entry
    // after it; or returns `k` where there is no run worth a record (or no
    // number left for a new text).
    size_t emit(const TokenStream& output, const PodVector<uint8_t>& runnable, size_t k,
                PodVector<Record>& records, std::string& pool);

private:
    HashIndex numbers_;
    PodVector<uint32_t> offsets_, sizes_;
    std::string text_;
};

}  // namespace tf::wire
