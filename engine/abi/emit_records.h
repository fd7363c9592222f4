// The encoder's emit pass: the records of the output, in order, from what
// find_reuse (abi/find_reuse.h) found. Each tree goes as an Original
// record, a group around a Contents record, the fold of a noted repeat, or
// a record per token.
#pragma once
#include <string>

#include "abi/find_reuse.h"
#include "abi/fold_repeats.h"
#include "abi/wire.h"

namespace tf::wire {

struct Emitted {
    PodVector<Record> records;
    std::string pool;
};

// Appends the records of `output` to `out`; `folder` folds the repeats it
// was made with. Returns the failure message of an output that cannot be
// encoded, or null.
const char* emit_records(const TokenStream& output, const PodVector<uint8_t>& reuse, const Request& request,
                         RepeatFolder& folder, Emitted& out);

}  // namespace tf::wire
