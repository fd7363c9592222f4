#include "abi/mark_last_uses.h"

namespace tf::wire {

void mark_last_uses(PodVector<Record>& records, const Request& request) {
    const auto& by_handle = request.by_handle();
    PodVector<uint8_t> named(by_handle.size(), 0);
    auto name_span = [&](uint32_t id) {
        const uint32_t handle = (id >> SPAN_PART_BITS) - 1;
        if (id != SPAN_CALL_SITE && handle < named.size()) named[handle] = 1;
    };
    for (size_t i = records.size(); i-- > 0;) {
        Record& r = records[i];
        const uint32_t kind = r.kind();
        if (kind == KIND_ORIGINAL) {
            if (r.a >= named.size()) continue;
            // The record says whether it is a Rest's: the handle's location
            // is read only then.
            if (r.has_flag(FLAG_REST)) {
                // A Rest's stream is the fetched group, whose Open names it.
                const uint32_t group = by_handle[r.a].stream->tokens()[0].handle;
                if (group < named.size()) named[group] = 1;
            } else if (!named[r.a]) {
                r.tag |= FLAG_LAST_USE << FLAG_SHIFT;
            }
            named[r.a] = 1;
            continue;
        }
        if (kind == KIND_CONTENTS) {
            if (r.a < named.size()) named[r.a] = 1;
            continue;
        }
        // A Close's span is not read: a group the bridge builds takes the
        // whole span of its Open for both delimiters.
        if (kind == KIND_CLOSE) continue;
        name_span(r.span);
        if (kind == KIND_OPEN) name_span(r.a);
    }
}

}  // namespace tf::wire
