/*
 * Names sit in one flat table, searched slot by slot from their hash, and insertion grows that
 * table before searching so that a free slot ends each search.
 */
#include "dispatch/name_set.h"

#include <cstdint>
#include <utility>

namespace tf {

namespace {

uint64_t hash_of(std::string_view name) {
    // FNV-1a.
    uint64_t hash = 0xcbf29ce484222325u;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return hash;
}

}  // namespace

// The slot holding `name`, or the free slot where it would go. The table
// must have a free slot.
size_t NameSet::slot_of(std::string_view name) const {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(hash_of(name)) & mask;
    while (!slots_[i].empty() && slots_[i] != name) i = (i + 1) & mask;
    return i;
}

void NameSet::insert(std::string_view name) {
    if (name.empty()) {
        has_empty_ = true;
        return;
    }
    // Tested before the name is looked up, so a repeated name can grow the table too: with 8 names
    // in 16 slots, 2 * 9 > 16 doubles it to 32.
    if (2 * (count_ + 1) > slots_.size()) {
        std::vector<std::string> old(slots_.size() < 8 ? 16 : 2 * slots_.size());
        old.swap(slots_);
        for (std::string& kept : old) {
            if (!kept.empty()) slots_[slot_of(kept)] = std::move(kept);
        }
    }
    std::string& slot = slots_[slot_of(name)];
    if (slot.empty()) {
        slot = name;
        ++count_;
    }
}

bool NameSet::contains(std::string_view name) const {
    if (name.empty()) return has_empty_;
    // Before the first insertion there are no slots, and the search would index an empty vector.
    return !slots_.empty() && !slots_[slot_of(name)].empty();
}

}  // namespace tf
