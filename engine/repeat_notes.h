// Runs of an expansion's output that repeat earlier runs of it, noted by
// the writer that copies them (the specializer's shared items) for the
// response encoder, which then takes the earlier run's records for them
// instead of encoding the same tokens again. A side table rather than a
// part of the stream: only the output of a macro call has one, and only the
// encoder reads it.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "base/pod_vector.h"

namespace tf {

// A run of whole sibling trees [begin, end) of the output that equals token
// for token (texts, spans and handles) the run of the same length at
// `source`, earlier in the output. The writer that notes one changes
// neither run afterwards.
struct RepeatNote {
    uint32_t begin, end, source;
};

class RepeatNotes {
public:
    void note(size_t begin, size_t end, size_t source) {
        assert(source + (end - begin) <= begin);
        notes_.push_back(RepeatNote{static_cast<uint32_t>(begin), static_cast<uint32_t>(end),
                                    static_cast<uint32_t>(source)});
    }
    // In the order they were noted, which is the order of their places.
    const PodVector<RepeatNote>& notes() const { return notes_; }

private:
    PodVector<RepeatNote> notes_;
};

}  // namespace tf
