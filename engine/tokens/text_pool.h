// The texts of one token stream, end to end: adding one is a bounds check
// and a copy, without a call into the string library, since a stream adds
// a text for nearly every identifier it is given.
#pragma once
#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/pod_vector.h"

namespace tf {

class TextPool {
public:
    size_t size() const { return bytes_.size(); }
    const char* data() const { return bytes_.data(); }
    std::string_view view(size_t offset, size_t length) const {
        return std::string_view(bytes_.data() + offset, length);
    }

    // Appends `s` (which may lie in the pool itself) and returns where it
    // starts.
    size_t add(std::string_view s) {
        const size_t at = bytes_.size();
        if (bytes_.capacity() - at < s.size()) grow(s);
        char* to = bytes_.extend(s.size());
        if (!s.empty()) std::memcpy(to, s.data(), s.size());
        return at;
    }
    // Room for `bytes` more without growing.
    void reserve_more(size_t bytes) { bytes_.reserve(bytes_.size() + bytes); }
    void clear() { bytes_.clear(); }

private:
    // Grows to fit `s`, which is moved along if it lies in the pool.
    void grow(std::string_view& s);

    PodVector<char> bytes_;
};

}  // namespace tf
