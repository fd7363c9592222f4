#include "abi/pack_response.h"

#include <cstring>

namespace tf::wire {

ResponseBytes pack_response(PodVector<Record>&& records, const std::string& pool) {
    if (pool.size() > UINT32_MAX || records.size() > UINT32_MAX)
        return encode_failure("output too large for the wire format");
    const ResponseHeader header{RESPONSE_MAGIC, STATUS_OK, static_cast<uint32_t>(records.size()),
                                static_cast<uint32_t>(pool.size())};
    // The header takes the room of one record before them (it is as
    // large), the pool follows them. Their pages are touched already, and
    // the room is usually there: it was made for a record per output token.
    static_assert(sizeof header == sizeof(Record));
    const size_t count = records.size();
    const size_t pool_records = (pool.size() + sizeof(Record) - 1) / sizeof(Record);
    records.reserve(count + 1 + pool_records);
    records.extend(1 + pool_records);
    std::memmove(static_cast<void*>(records.data() + 1), records.data(), count * sizeof(Record));
    std::memcpy(static_cast<void*>(records.data()), &header, sizeof header);
    if (!pool.empty()) std::memcpy(static_cast<void*>(records.data() + 1 + count), pool.data(), pool.size());
    return ResponseBytes(records.release(), sizeof header + count * sizeof(Record) + pool.size());
}

}  // namespace tf::wire
