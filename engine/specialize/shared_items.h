// The items of a module that the specializer writes once per copy. An item
// without a #[for_target_feature] mark comes out of every copy the same but
// for the feature literal and the tokens that carry its span, so it is
// rewritten once, with the places of both noted as it is written, and each
// copy takes that rewrite with its own literal, and span, put in those
// places. A marked item is selected, and rewritten if kept, in each copy.
#pragma once
#include <cstdint>
#include <vector>

#include "specialize/selection.h"
#include "context.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

class SharedItems {
public:
    // `items` and `context` must outlive this; `copies` is how many copies
    // are to be written, for room up front.
    SharedItems(const syntax::ItemList& items, size_t copies, const Context& context);
    SharedItems(const SharedItems&) = delete;
    SharedItems& operator=(const SharedItems&) = delete;

    // Appends what process_mod writes for a module with `head` (the copy's
    // own; its items are not read) and these items, under `feature` and
    // `features`, to `out`.
    void write_copy(const syntax::LitStr& feature, const syntax::ItemModHead& head, const FeatureList& features,
                    TokenStream& out);

private:
    // The unmarked items' rewrites, the first time a copy needs them; the
    // literal written is that copy's.
    void rewrite_unmarked(const syntax::LitStr& feature);
    // Appends the rewrites of the unmarked items [first, last) with
    // `feature` in the literal's places, and notes in `out` the runs that
    // repeat the first copy written to it.
    void append_rewrites(size_t first, size_t last, const syntax::LitStr& feature, TokenStream& out);
    // Finds the runs of whole sibling trees without a literal in the items
    // that have one, which every copy writes the same.
    void find_unchanged_runs();
    // Whether [a, a + length) and [b, b + length) of `rewrites_` are the
    // same tokens (texts, spans and handles) with the literal in the same
    // places.
    bool same_tokens(uint32_t a, uint32_t b, uint32_t length) const;
    // The index of the first site at or after `position`.
    size_t first_site_from(size_t position) const;

    const syntax::ItemList& items_;
    const Context& context_;
    size_t copies_;
    // Per item: it carries a selection mark, or the parser could not read
    // it (which makes every copy the module's diagnostic).
    std::vector<uint8_t> marked_;
    bool any_unreadable_ = false;

    bool rewritten_ = false;
    TokenStream rewrites_;
    // Item i's rewrite is [ends_[i - 1], ends_[i]) of `rewrites_` (from 0
    // for the first); a marked item's is empty.
    PodVector<uint32_t> ends_;
    // Where the literal, or a token with its span, was written in
    // `rewrites_`, in ascending order; the two kinds of place are alike to
    // the runs and blocks, which a copy's literal changes either way.
    PodVector<uint32_t> sites_;
    // Per site: 1 where only the span is the literal's.
    PodVector<uint8_t> span_only_;
    // Merges the places that process_function noted into `sites_`.
    void merge_sites(const PodVector<uint32_t>& literals, const PodVector<uint32_t>& spans);

    struct Run {
        uint32_t begin, end;  // of `rewrites_`
    };
    // In order; item i's are [item_runs_[i], item_runs_[i + 1]).
    PodVector<Run> runs_;
    PodVector<uint32_t> item_runs_;
    // A tree with the literal in it, with the run of trees without one just
    // before it, that equals such a block of an earlier item: within a copy
    // it repeats that block, literal and all (the attribute that enables
    // the copy's features, written alike into every function).
    struct Block {
        uint32_t begin, end;  // of `rewrites_`
        uint32_t source;      // where the earlier item's block begins
        uint32_t source_item;
    };
    // In order; item i's are [item_blocks_[i], item_blocks_[i + 1]).
    PodVector<Block> blocks_;
    PodVector<uint32_t> item_blocks_;
    // Where each item's rewrite begins in the copy being written.
    PodVector<uint32_t> copy_at_;
    // Drops the runs inside the blocks that later items repeat: in every
    // copy such a block is the source of those repeats, which a run noted
    // inside it would cut.
    void drop_runs_in_sources(const PodVector<Block>& sources);
    // The stream the first copy went to, and where each item's rewrite
    // begins there.
    const TokenStream* first_out_ = nullptr;
    PodVector<uint32_t> first_at_;
};

}  // namespace tf
