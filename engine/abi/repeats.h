// Output that repeats itself crosses once. The specializer writes every
// function once per copy, and most of each copy equals the others: a new
// group, a run of sibling leaves (Ident, Punct, Literal and Original
// records), or a run of sibling trees that the writer noted as a repeat,
// whose records equal those of an earlier one goes back as one Again
// record. The bridge keeps what it built for the earlier one and clones it,
// one call into the compiler instead of one per tree.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "abi/wire.h"

namespace tf::wire {

// Records [begin, begin + length), complete sibling trees, written as the
// same records as [source, source + length), which come before them.
struct NotedRepeat {
    uint32_t source, begin, length;
};

// Rewrites a response's records: each repeat becomes Again, and each
// earlier unit that a repeat names is marked kept (a group by its Open's
// `b`, a run by a Keep record before it). Texts are compared, not their
// offsets in `pool`. The `noted` repeats (in order of `begin`, apart) are
// taken as they are, without comparing.
void share_repeats(PodVector<Record>& records, std::string_view pool, const std::vector<NotedRepeat>& noted = {});

// Where noted runs begin and end, per record, filled as the repeats are
// taken: the leaf runs are cut there, so that units still nest or are apart.
// Plain arrays, whose fills are memsets.
struct NotedMarks {
    PodVector<uint8_t> cut;   // a noted run begins or ends here
    PodVector<uint32_t> end;  // of the noted run beginning here, or 0
    PodVector<uint32_t> source;  // of the noted repeat beginning here, or UINT32_MAX
    PodVector<uint32_t> cover;   // where the noted range over a record begins, or UINT32_MAX
    uint32_t done = 0;           // the end of the last repeat taken
    uint32_t limit = 0;          // no range reaches past it; none at all if 0

    // For ranges within `records` records; the arrays grow as the ranges
    // come, since the encoder writes far fewer records than its bound.
    explicit NotedMarks(uint32_t records) : limit(records) {}
    // The arrays cover `records` records (when there may be ranges).
    void reach(uint32_t records);
    // Takes records [begin, begin + span) as a repeat of [source, source +
    // length), or refuses it (noting nothing) when it would not nest with
    // the ranges taken before or is out of order.
    bool take(uint32_t source, uint32_t length, uint32_t begin, uint32_t span);
};

// The record that stands for the repeat of records [source, source +
// length), which the encoder writes instead of copying them:
// share_folded_repeats turns it into an Again. It carries FLAG_JOINT when
// the source ends in a joint punctuation, as the copy would.
Record folded_repeat(const PodVector<Record>& records, uint32_t source, uint32_t length);

// share_repeats for records in which each repeat that `marks` took is one
// folded_repeat record (its span is 1). Every such repeat is sent as an
// Again: a group around a noted run is not compared, so no source is ever
// dropped inside an Again of its own.
void share_folded_repeats(PodVector<Record>& records, std::string_view pool, NotedMarks& marks);

}  // namespace tf::wire
