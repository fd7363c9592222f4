// The encoder's first pass: which trees of the output go back as what the
// bridge already holds. A leaf or a lazy group goes back as an Original
// record when it equals its input token; a group written out in full does
// when each of its trees does, in the order and number of the input
// group's own. A group that is new or changed itself but whose trees are
// all of one input group's, in order, goes back as a new group around a
// Contents record.
#pragma once
#include <cstdint>

#include "abi/encode_passes.h"
#include "abi/fold_repeats.h"
#include "abi/wire.h"

namespace tf::wire {

// How a tree of the output goes back, at its first entry.
inline constexpr uint8_t kReused = 1;    // an Original record
inline constexpr uint8_t kContents = 2;  // a new group around a Contents record

// Fills `reuse` with 0, kReused or kContents for every entry of `output`.
// A repeat takes what its source was given, so its own tokens are not
// looked at. With passes.reuse off only a lazy group goes back reused (its
// contents were never fetched). Returns the failure message of an output
// that cannot be encoded, or null.
const char* find_reuse(const TokenStream& output, const RepeatList& repeats, const Request& request,
                       const EncodePasses& passes, PodVector<uint8_t>& reuse);

// The input tree that output tree `k` still equals, judged by its handle.
const Request::Location* origin_of(const TokenStream& output, size_t k, const Request& request);

}  // namespace tf::wire
