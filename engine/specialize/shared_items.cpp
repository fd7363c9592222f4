#include "specialize/shared_items.h"

#include <string_view>
#include <utility>

#include "base/hash_index.h"
#include "container/process_item.h"
#include "diagnostics/compile_error.h"
#include "function/process_function.h"
#include "repeat_notes.h"
#include "syntax/syntax.h"
#include "tokens/same_token.h"

namespace tf {

SharedItems::SharedItems(const syntax::ItemList& items, size_t copies, const Context& context)
    : items_(items), context_(context), copies_(copies), marked_(items.size(), 0) {
    for (size_t i = 0; i < items.size(); ++i) {
        const syntax::Attributes* attrs = syntax::attrs_of(items[i]);
        if (attrs == nullptr) {
            any_unreadable_ = true;
            continue;
        }
        for (const syntax::Attribute& attr : *attrs) {
            if (is_selection_attribute(attr)) {
                marked_[i] = 1;
                break;
            }
        }
    }
}

void SharedItems::rewrite_unmarked(const syntax::LitStr& feature) {
    rewritten_ = true;
    PodVector<uint32_t> literals, spans;
    const FeatureLiteral recorded(feature, &literals, &spans);
    ends_.resize(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!marked_[i]) {
            // A function is read in place; the other rewriters take their
            // item, so they are given a copy.
            if (const auto* function = syntax::node_if<syntax::ItemFn>(&items_[i])) {
                process_function(recorded, *function, std::nullopt, context_, rewrites_);
            } else {
                process_item(recorded, items_[i], false, context_, rewrites_);
            }
        }
        ends_[i] = static_cast<uint32_t>(rewrites_.size());
    }
    merge_sites(literals, spans);
    find_unchanged_runs();
}

void SharedItems::merge_sites(const PodVector<uint32_t>& literals, const PodVector<uint32_t>& spans) {
    sites_.reserve(literals.size() + spans.size());
    span_only_.reserve(literals.size() + spans.size());
    size_t l = 0, s = 0;
    while (l < literals.size() || s < spans.size()) {
        const bool span = l == literals.size() || (s < spans.size() && spans[s] < literals[l]);
        sites_.push_back(span ? spans[s++] : literals[l++]);
        span_only_.push_back(span ? 1 : 0);
    }
}

size_t SharedItems::first_site_from(size_t position) const {
    size_t low = 0, high = sites_.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (sites_[middle] < position) low = middle + 1;
        else high = middle;
    }
    return low;
}

bool SharedItems::same_tokens(uint32_t a, uint32_t b, uint32_t length) const {
    for (uint32_t k = 0; k < length; ++k)
        if (!same_token(rewrites_, a + k, rewrites_, b + k)) return false;
    size_t x = first_site_from(a), y = first_site_from(b);
    for (; x < sites_.size() && sites_[x] < a + length; ++x, ++y)
        if (y == sites_.size() || sites_[y] - b != sites_[x] - a || span_only_[y] != span_only_[x]) return false;
    return y == sites_.size() || sites_[y] >= b + length;
}

namespace {

// Blocks are small (an attribute and what comes before it at its level):
// the bound keeps the hashing and the comparisons linear.
constexpr uint32_t kMaxBlock = 64;

uint64_t mix(uint64_t h, uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

}  // namespace

void SharedItems::find_unchanged_runs() {
    // Only in an item with a literal in it: there every group around a run
    // is new, so a repeated run never lies in a group handed back whole.
    // Below each tree with a literal, the trees without one form the runs.
    // Walked in order with an explicit stack, so the runs come in order.
    struct Level {
        uint32_t next, end, run;  // the next tree, the level's end, where the current run began
    };
    // The blocks that an earlier item may repeat, by a hash of their
    // tokens: the first of each hash (another with the same hash is only
    // not repeated).
    struct Candidate {
        uint64_t hash;
        uint32_t begin, end, item;
    };
    HashIndex candidate_of;
    PodVector<Candidate> candidates;
    PodVector<uint8_t> used;
    auto block_hash = [&](uint32_t begin, uint32_t end) {
        uint64_t h = end - begin;
        for (uint32_t k = begin; k < end; ++k) {
            const Token& t = rewrites_.tokens()[k];
            h = mix(h, (uint64_t{t.span.id} << 32) | t.handle);
            h = mix(h, static_cast<uint64_t>(t.kind) | uint64_t{t.extent} << 8);
            if ((t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) && !t.is_lazy())
                h = mix(h, std::hash<std::string_view>{}(rewrites_.text(t)));
        }
        return h;
    };
    // Whether the block [begin, end) of `item` repeats an earlier one, and
    // so is noted; otherwise it may be repeated itself.
    auto repeats_block = [&](uint32_t begin, uint32_t end, uint32_t item) {
        if (end - begin > kMaxBlock) return false;
        const uint64_t hash = block_hash(begin, end);
        const int32_t found = candidate_of.find(hash, [&](int32_t at) { return candidates[at].hash == hash; });
        if (found < 0) {
            candidate_of.add(hash, static_cast<int32_t>(candidates.size()));
            candidates.push_back({hash, begin, end, item});
            used.push_back(0);
            return false;
        }
        const Candidate& c = candidates[found];
        if (c.item == item || c.end - c.begin != end - begin || !same_tokens(c.begin, begin, end - begin))
            return false;
        used[found] = 1;
        blocks_.push_back({begin, end, c.begin, c.item});
        return true;
    };
    PodVector<Level> levels;
    item_runs_.assign(items_.size() + 1, 0);
    item_blocks_.assign(items_.size() + 1, 0);
    for (size_t i = 0; i < items_.size(); ++i) {
        const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        const uint32_t end = ends_[i];
        item_runs_[i + 1] = static_cast<uint32_t>(runs_.size());
        item_blocks_[i + 1] = static_cast<uint32_t>(blocks_.size());
        // The walk goes forward through the item, so the first site ahead
        // only moves forward too.
        size_t site = first_site_from(begin);
        if (site == sites_.size() || sites_[site] >= end) continue;
        levels.push_back({begin, end, begin});
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next == level.end) {
                if (level.end > level.run) runs_.push_back({level.run, level.end});
                levels.pop_back();
                continue;
            }
            const uint32_t k = level.next;
            const uint32_t after = static_cast<uint32_t>(rewrites_.tree_end(k));
            level.next = after;
            while (site < sites_.size() && sites_[site] < k) ++site;
            if (site == sites_.size() || sites_[site] >= after) continue;
            // The sites inside a repeated block are written by its source.
            if (repeats_block(level.run, after, static_cast<uint32_t>(i))) {
                level.run = after;
                continue;
            }
            if (k > level.run) runs_.push_back({level.run, k});
            level.run = after;
            if (rewrites_.tokens()[k].kind == TokenKind::Open)
                levels.push_back({k + 1, static_cast<uint32_t>(rewrites_.close_of(k)), k + 1});
        }
        item_runs_[i + 1] = static_cast<uint32_t>(runs_.size());
        item_blocks_[i + 1] = static_cast<uint32_t>(blocks_.size());
    }
    if (!blocks_.empty()) {
        PodVector<Block> sources;
        for (size_t c = 0; c < candidates.size(); ++c)
            if (used[c]) sources.push_back({candidates[c].begin, candidates[c].end, 0, candidates[c].item});
        drop_runs_in_sources(sources);
    }
}

void SharedItems::drop_runs_in_sources(const PodVector<Block>& sources) {
    // Both in the order of the rewrite, so one pass over each; a source
    // inside another comes after it and drops nothing more.
    size_t s = 0, kept = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        const uint32_t first = item_runs_[i], last = item_runs_[i + 1];
        item_runs_[i] = static_cast<uint32_t>(kept);
        for (uint32_t r = first; r < last; ++r) {
            const Run run = runs_[r];
            while (s < sources.size() && sources[s].end <= run.begin) ++s;
            if (s < sources.size() && sources[s].begin <= run.begin && run.end <= sources[s].end) continue;
            runs_[kept++] = run;
        }
    }
    item_runs_[items_.size()] = static_cast<uint32_t>(kept);
    runs_.truncate(kept);
}

void SharedItems::append_rewrites(size_t first, size_t last, const syntax::LitStr& feature, TokenStream& out) {
    const uint32_t begin = first == 0 ? 0 : ends_[first - 1];
    const uint32_t end = ends_[last - 1];
    const size_t base = out.size();
    out.append(rewrites_, begin, end);
    // The first place takes the literal from its own stream, the others
    // from that place, so that its text is brought over once.
    size_t first_site = SIZE_MAX;
    for (size_t site = first_site_from(begin); site < sites_.size() && sites_[site] < end; ++site) {
        const size_t at = base + (sites_[site] - begin);
        if (span_only_[site]) {
            // A brace of an `unsafe` block spans its whole group with it.
            Token& token = out.mutable_token(at);
            token.span = feature.span();
            if (token.kind == TokenKind::Open) token.whole_span = feature.span();
        } else if (first_site == SIZE_MAX) {
            out.replace_leaf(at, *feature.token.stream, feature.token.begin);
            first_site = at;
        } else {
            out.replace_leaf(at, out, first_site);
        }
    }
    // Within the copy, a block repeats its earlier item's, which this copy
    // wrote before it.
    if (copy_at_.empty()) copy_at_.assign(items_.size(), UINT32_MAX);
    for (size_t i = first; i < last; ++i)
        copy_at_[i] = static_cast<uint32_t>(base + ((i == 0 ? 0 : ends_[i - 1]) - begin));
    // The first copy in `out` is where the runs without a literal come
    // from; in every later one they repeat it.
    if (first_out_ == nullptr) {
        first_out_ = &out;
        first_at_.assign(items_.size(), UINT32_MAX);
    }
    for (size_t i = first; i < last; ++i) {
        const uint32_t item_begin = i == 0 ? 0 : ends_[i - 1];
        const size_t at = copy_at_[i];
        bool runs = false;
        if (first_out_ == &out) {
            runs = first_at_[i] != UINT32_MAX;
            if (!runs) first_at_[i] = static_cast<uint32_t>(at);
        }
        // Runs and blocks apart, each list in order: noted merged, in order,
        // for the encoder of the output that `out` is, if any.
        RepeatNotes* notes = context_.repeat_notes;
        if (notes == nullptr) continue;
        size_t r = runs ? item_runs_[i] : 0, r_end = runs ? item_runs_[i + 1] : 0;
        size_t b = item_blocks_[i], b_end = item_blocks_[i + 1];
        while (r < r_end || b < b_end) {
            if (b == b_end || (r < r_end && runs_[r].begin < blocks_[b].begin)) {
                const Run& run = runs_[r++];
                notes->note(at + (run.begin - item_begin), at + (run.end - item_begin),
                            first_at_[i] + (run.begin - item_begin));
            } else {
                const Block& block = blocks_[b++];
                const uint32_t source_begin = block.source_item == 0 ? 0 : ends_[block.source_item - 1];
                notes->note(at + (block.begin - item_begin), at + (block.end - item_begin),
                            copy_at_[block.source_item] + (block.source - source_begin));
            }
        }
    }
}

void SharedItems::write_copy(const syntax::LitStr& feature, const syntax::ItemModHead& head,
                             const FeatureList& features, TokenStream& out) {
    auto whole_copy = [&] {
        syntax::ItemMod module;
        static_cast<syntax::ItemModHead&>(module) = head;
        module.items = items_;
        process_selected_mod(feature, std::move(module), features, context_, out);
    };
    // An item the parser could not read takes the whole module's path,
    // whose diagnostic prints the module.
    if (!head.has_body || any_unreadable_) return whole_copy();
    // Every marked item is decided before anything is written, as
    // process_mod decides them: an error there ends the whole copy.
    enum class Use : uint8_t { Drop, Shared, Own };
    PodVector<Use> uses(items_.size(), Use::Shared);
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!marked_[i]) continue;
        syntax::Attributes unmarked = *syntax::attrs_of(items_[i]);
        Result<Selection> selection = select(unmarked, features, context_);
        if (!selection) return append_compile_error(selection.error(), out);
        uses[i] = *selection == Selection::Drop ? Use::Drop : Use::Own;
    }
    if (!rewritten_) {
        rewrite_unmarked(feature);
        // Now the size of the copies is known: room for all of them saves
        // copying the output each time it would outgrow its room.
        out.reserve(copies_ * (rewrites_.size() + 64), copies_ * (rewrites_.text_bytes() + 64));
    }

    syntax::ItemMod module;
    static_cast<syntax::ItemModHead&>(module) = head;
    size_t body = syntax::print_until_members(module, out);
    for (size_t i = 0; i < items_.size();) {
        if (uses[i] == Use::Shared) {
            size_t last = i + 1;
            while (last < items_.size() && uses[last] == Use::Shared) ++last;
            append_rewrites(i, last, feature, out);
            i = last;
            continue;
        }
        if (uses[i] == Use::Own) {
            syntax::Item item = items_[i];
            Result<Selection> kept = select(*syntax::attrs_of(item), features, context_);
            (void)kept;
            process_item(feature, std::move(item), false, context_, out);
        }
        ++i;
    }
    syntax::print_members_close(module, body, out);
}

}  // namespace tf
