/*
 * Enlarges a pool's buffer for an incoming text, keeping that text's view valid if it points into
 * the pool.
 */
#include "tokens/text_pool.h"

namespace tf {

void TextPool::grow(std::string_view& s) {
    const char* old = bytes_.data();
    const size_t used = bytes_.size();
    const bool inside = !s.empty() && old != nullptr && s.data() >= old && s.data() < old + used;
    // Must be worked out before `reserve`, which frees the old bytes.
    const size_t at = inside ? static_cast<size_t>(s.data() - old) : 0;
    size_t capacity = 2 * bytes_.capacity();
    if (capacity < used + s.size()) capacity = used + s.size();
    if (capacity < 64) capacity = 64;
    bytes_.reserve(capacity);
    if (inside) s = std::string_view(bytes_.data() + at, s.size());
}

}  // namespace tf
