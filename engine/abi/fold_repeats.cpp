#include "abi/fold_repeats.h"

#include <cassert>
#include <cstring>
#include <vector>

namespace tf::wire {

namespace {

constexpr uint32_t kSourceEnd = 1;

// Whether records [first, last) are complete sibling trees: what a kept run
// may hold.
bool whole_trees(const PodVector<Record>& records, uint32_t first, uint32_t last) {
    int64_t depth = 0;
    for (uint32_t i = first; i < last; ++i) {
        const uint32_t kind = records[i].kind();
        if (kind == KIND_OPEN) ++depth;
        if (kind == KIND_CLOSE && --depth < 0) return false;
    }
    return depth == 0;
}

// Appends a copy of records [first, last). A folded repeat among them stands
// for its source's records only where the marks took it, at its own place,
// so a copy gets the records it stands for instead, themselves unfolded.
// The folds nest through their sources, so the walk keeps its own stack.
void append_unfolded(PodVector<Record>& records, uint32_t first, uint32_t last) {
    struct Range {
        uint32_t at, end;
    };
    std::vector<Range> pending{{first, last}};
    while (!pending.empty()) {
        Range& top = pending.back();
        if (top.at == top.end) {
            pending.pop_back();
            continue;
        }
        // Up to the next fold in one copy; the room is made before the
        // source is read, which it may move.
        uint32_t stop = top.at;
        while (stop < top.end && records[stop].kind() != KIND_AGAIN) ++stop;
        if (stop > top.at) {
            const uint32_t from = top.at, count = stop - top.at;
            top.at = stop;
            Record* into = records.extend(count);
            std::memcpy(static_cast<void*>(into), records.data() + from, count * sizeof(Record));
            continue;
        }
        const Record fold = records[top.at++];
        pending.push_back({fold.a, fold.a + fold.b});
    }
}

}  // namespace

RepeatList usable_repeats(const TokenStream& output, const RepeatList& noted) {
    RepeatList usable;
    usable.reserve(noted.size());
    uint32_t done = 0;
    for (const RepeatNote& r : noted) {
        const uint32_t length = r.end - r.begin;
        if (r.begin < done || r.end <= r.begin || r.end > output.size() || length > r.begin ||
            r.source > r.begin - length)
            continue;
#ifdef TF_POD_VECTOR_CHECKED
        // A pass over every repeated token, which the macro's own build
        // (whose asserts are on) would pay on every call: the checked
        // builds of the tests (sanitizers, library assertions) make it.
        for (uint32_t k = 0; k < length; ++k) {
            const Token& a = output.tokens()[r.begin + k];
            const Token& b = output.tokens()[r.source + k];
            assert(a.kind == b.kind && a.span == b.span && a.handle == b.handle && a.extent == b.extent &&
                   a.delimiter == b.delimiter && a.spacing == b.spacing && a.whole_span == b.whole_span &&
                   a.raw == b.raw && a.is_lazy() == b.is_lazy());
            if ((a.kind == TokenKind::Ident || a.kind == TokenKind::Literal) && !a.is_lazy())
                assert(output.text(a) == output.text(b));
        }
#endif
        usable.push_back(r);
        done = r.end;
    }
    return usable;
}

RepeatFolder::RepeatFolder(const RepeatList& repeats, size_t tokens)
    : repeats_(repeats),
      landing_of_(repeats.empty() ? 0 : tokens + 1, 0),
      // There are at most as many records as output tokens.
      marks_(repeats.empty() ? 0 : static_cast<uint32_t>(tokens)) {
    for (const RepeatNote& r : repeats) {
        landing_of_[r.source] = kSourceEnd;
        landing_of_[r.source + (r.end - r.begin)] = kSourceEnd;
    }
}

const RepeatFolder::Landing* RepeatFolder::landing_at(uint32_t position) const {
    const uint32_t at = landing_of_[position];
    return at > kSourceEnd ? &landings_[at - kSourceEnd - 1] : nullptr;
}

size_t RepeatFolder::reach(size_t k, PodVector<Record>& records, bool& after_joint) {
    if (repeats_.empty()) return k;
    // A repeat takes its source's records when the emit pass stood at both
    // ends of the source, at neither end after a joint punctuation, so that
    // nothing outside joins them; the records of a source are known once
    // the pass has passed it.
    if (landing_of_[k] == kSourceEnd) {
        landing_of_[k] = kSourceEnd + 1 + static_cast<uint32_t>(landings_.size());
        landings_.push_back({static_cast<uint32_t>(records.size()), after_joint});
    }
    while (next_ < repeats_.size() && repeats_[next_].begin < k) ++next_;
    if (next_ >= repeats_.size() || repeats_[next_].begin != k || after_joint) return k;
    const RepeatNote& r = repeats_[next_++];
    const Landing* from = landing_at(r.source);
    const Landing* to = landing_at(r.source + (r.end - r.begin));
    if (from == nullptr || to == nullptr || from->after_joint) return k;
    const uint32_t first = from->record, last = to->record;
    after_joint = to->after_joint;
    const auto at = static_cast<uint32_t>(records.size());
    if (last > first && whole_trees(records, first, last) && marks_.take(first, last - first, at, 1)) {
        // One record for the whole copy, which becomes its Again.
        records.push_back(folded_repeat(records, first, last - first));
    } else {
        append_unfolded(records, first, last);
    }
    return r.end;
}

}  // namespace tf::wire
