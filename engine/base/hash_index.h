// Items numbered 0, 1, ... found again by a 64-bit hash of their contents,
// for the searches for an earlier equal text, unit or block: open
// addressing over the item numbers, the caller comparing contents. Our own
// rather than std::unordered_map, whose header and instantiations cost the
// build more than the code that uses it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/pod_vector.h"

namespace tf {

// Eight bytes at a time, multiplied in: every record's text is hashed, and
// a byte at a time cost a multiply per byte. Only equal texts need equal
// hashes; the callers compare the texts themselves.
inline uint64_t hash_text(std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    uint64_t hash = 0xcbf29ce484222325u ^ left;
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 32;
    }
    if (left != 0) {
        uint64_t word = 0;
        std::memcpy(&word, p, left);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 32;
    }
    return hash;
}

class HashIndex {
public:
    // Room for `count` items without growing.
    void reserve(size_t count) {
        size_t size = 16;
        while (size < 2 * count) size *= 2;
        if (size > slots_.size()) resize(size);
    }

    // The first item added under `hash` for which `same(item)` holds, or -1.
    template <class Same>
    int32_t find(uint64_t hash, Same same) const {
        if (slots_.empty()) return -1;
        const size_t mask = slots_.size() - 1;
        for (size_t i = static_cast<size_t>(hash) & mask; slots_[i].item >= 0; i = (i + 1) & mask) {
            if (slots_[i].hash == static_cast<uint32_t>(hash) && same(slots_[i].item)) return slots_[i].item;
        }
        return -1;
    }

    void add(uint64_t hash, int32_t item) {
        if (2 * (count_ + 1) > slots_.size()) resize(slots_.size() < 8 ? 16 : 2 * slots_.size());
        place({static_cast<uint32_t>(hash), item});
        ++count_;
    }

private:
    // The low half of the hash is kept (the slot comes from its low bits),
    // which with the item fits in eight bytes: the callers compare the
    // contents of every item found anyway.
    struct Slot {
        uint32_t hash;
        int32_t item;  // -1: free
    };

    void place(Slot slot) {
        const size_t mask = slots_.size() - 1;
        size_t i = static_cast<size_t>(slot.hash) & mask;
        while (slots_[i].item >= 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }

    void resize(size_t size) {
        PodVector<Slot> old = static_cast<PodVector<Slot>&&>(slots_);
        slots_.assign(size, Slot{0, -1});
        for (const Slot& slot : old) {
            if (slot.item >= 0) place(slot);
        }
    }

    // A power of two, at most half full.
    PodVector<Slot> slots_;
    size_t count_ = 0;
};

}  // namespace tf
