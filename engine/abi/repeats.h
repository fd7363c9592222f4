// Output that repeats itself crosses once. The specializer writes every
// function once per copy, and most of each copy equals the others: a new
// group, or a run of sibling leaves (Ident, Punct, Literal and Original
// records), whose records equal those of an earlier one goes back as one
// Again record. The bridge keeps what it built for the earlier one and
// clones it, one call into the compiler instead of one per tree.
#pragma once
#include <string_view>
#include <vector>

#include "abi/wire.h"

namespace tf::wire {

// Rewrites a response's records: each repeat becomes Again, and each
// earlier unit that a repeat names is marked kept (a group by its Open's
// `b`, a run by a Keep record before it). Texts are compared, not their
// offsets in `pool`.
void share_repeats(PodVector<Record>& records, std::string_view pool);

}  // namespace tf::wire
