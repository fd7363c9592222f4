// A set of names, hashed with open addressing. Our own rather than
// std::unordered_set, whose header and instantiations cost the build more
// than the code that uses it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

class NameSet {
public:
    void insert(std::string_view name);
    bool contains(std::string_view name) const;

private:
    size_t slot_of(std::string_view name) const;

    // A power of two, at most half full; an empty string marks a free slot,
    // so the empty name has a flag of its own.
    std::vector<std::string> slots_;
    size_t count_ = 0;
    bool has_empty_ = false;
};

}  // namespace tf
