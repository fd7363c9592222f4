// The repeats that the writer of the output noted, folded while the records
// are emitted: a copy whose source's records are complete trees, and which
// nothing outside joins, becomes one record that stands for them, which
// share_folded_repeats (abi/repeats.h) turns into an Again.
#pragma once
#include <cstdint>

#include "abi/repeats.h"
#include "abi/wire.h"
#include "repeat_notes.h"

namespace tf::wire {

using RepeatList = PodVector<RepeatNote>;

// The noted repeats that the encoder takes: in order, apart, each after its
// source, within the output. A writer notes them so (the rest is a bug of
// ours, dropped rather than trusted).
RepeatList usable_repeats(const TokenStream& output, const RepeatList& noted);

// Folds the usable repeats of one output into the records the emit pass
// writes for it.
class RepeatFolder {
public:
    RepeatFolder(const RepeatList& repeats, size_t tokens);

    // Called with every token the emit pass reaches, before its records:
    // `records` so far, `after_joint` whether the last was a joint
    // punctuation. Where a repeat begins at `k` and its source's records can
    // stand for it, writes them (folded or copied) and returns the token
    // after the repeat, updating `after_joint`; otherwise returns `k`.
    size_t reach(size_t k, PodVector<Record>& records, bool& after_joint);

    // The copies taken, for the bridge to keep each source once.
    NotedMarks& marks() { return marks_; }

private:
    // Where the records stood when the emit pass reached a token.
    struct Landing {
        uint32_t record;
        bool after_joint;
    };
    const Landing* landing_at(uint32_t position) const;

    const RepeatList& repeats_;
    // Per position: 0, or kSourceEnd at an end of a source not reached yet,
    // or kSourceEnd + 1 + the index of its landing. An array rather than a
    // search, since every repeat looks up two.
    PodVector<uint32_t> landing_of_;
    PodVector<Landing> landings_;
    size_t next_ = 0;
    NotedMarks marks_;
};

}  // namespace tf::wire
