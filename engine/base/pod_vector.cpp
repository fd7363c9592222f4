/*
 * Sizes and replaces the raw buffers behind PodVector.
 */
#include "base/pod_vector.h"

#include <new>

namespace tf {

size_t pod_vector_grown(size_t capacity, size_t needed) {
    size_t grown = 2 * capacity;
    if (grown < needed) grown = needed;
    return grown < 8 ? 8 : grown;
}

void* pod_vector_move(void* data, size_t used, size_t bytes) {
    void* moved = ::operator new(bytes);
    // An empty array may pass null data, which memcpy must not get.
    if (used != 0) std::memcpy(moved, data, used);
    ::operator delete(data);
    return moved;
}

}  // namespace tf
