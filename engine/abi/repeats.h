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

}  // namespace tf::wire
