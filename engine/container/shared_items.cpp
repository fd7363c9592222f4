#include "container/shared_items.h"

#include <utility>

#include "container/process_item.h"
#include "diagnostics/compile_error.h"
#include "function/process_function.h"
#include "syntax/syntax.h"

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
    const FeatureLiteral recorded(feature, &sites_);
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
    find_unchanged_runs();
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

void SharedItems::find_unchanged_runs() {
    // Only in an item with a literal in it: there every group around a run
    // is new, so a repeated run never lies in a group handed back whole.
    // Below each tree with a literal, the trees without one form the runs.
    // Walked in order with an explicit stack, so the runs come in order.
    struct Level {
        uint32_t next, end, run;  // the next tree, the level's end, where the current run began
    };
    PodVector<Level> levels;
    item_runs_.assign(items_.size() + 1, 0);
    for (size_t i = 0; i < items_.size(); ++i) {
        const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        const uint32_t end = ends_[i];
        item_runs_[i + 1] = static_cast<uint32_t>(runs_.size());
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
            if (k > level.run) runs_.push_back({level.run, k});
            level.run = after;
            if (rewrites_.tokens()[k].kind == TokenKind::Open)
                levels.push_back({k + 1, static_cast<uint32_t>(rewrites_.close_of(k)), k + 1});
        }
        item_runs_[i + 1] = static_cast<uint32_t>(runs_.size());
    }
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
        if (first_site == SIZE_MAX) {
            out.replace_leaf(at, *feature.token.stream, feature.token.begin);
            first_site = at;
        } else {
            out.replace_leaf(at, out, first_site);
        }
    }
    // The first copy in `out` is where the runs without a literal come
    // from; in every later one they repeat it.
    if (first_out_ == nullptr) {
        first_out_ = &out;
        first_at_.assign(items_.size(), UINT32_MAX);
    }
    if (first_out_ != &out) return;
    for (size_t i = first; i < last; ++i) {
        const uint32_t item_begin = i == 0 ? 0 : ends_[i - 1];
        const size_t at = base + (item_begin - begin);
        if (first_at_[i] == UINT32_MAX) {
            first_at_[i] = static_cast<uint32_t>(at);
            continue;
        }
        for (size_t r = item_runs_[i]; r < item_runs_[i + 1]; ++r) {
            const Run& run = runs_[r];
            out.note_repeat(at + (run.begin - item_begin), at + (run.end - item_begin),
                            first_at_[i] + (run.begin - item_begin));
        }
    }
}

void SharedItems::write_copy(const syntax::LitStr& feature, const syntax::ItemModHead& head,
                             const FeatureList& features, TokenStream& out) {
    auto whole_copy = [&] {
        syntax::ItemMod module;
        static_cast<syntax::ItemModHead&>(module) = head;
        module.items = items_;
        process_mod(feature, std::move(module), features, context_, out);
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
