/*
 * Manages the heap block behind a token buffer. Growth allocates first, copies the entries over,
 * then frees the old block, so a failed allocation leaves the buffer as it was. Copying reuses a
 * block that is already large enough.
 */
#include "tokens/token_buffer.h"

#include <new>
#include <type_traits>

namespace tf {

// Tokens are plain data: moved and copied as bytes, never constructed in
// the spare room.
static_assert(std::is_trivially_copyable_v<Token>);

TokenBuffer& TokenBuffer::operator=(const TokenBuffer& other) {
    if (this == &other) return *this;
    if (capacity_ < other.size_) resize_buffer(other.size_);
    if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_ * sizeof(Token));
    size_ = other.size_;
    return *this;
}

TokenBuffer& TokenBuffer::operator=(TokenBuffer&& other) noexcept {
    if (this == &other) return *this;
    release();
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
    return *this;
}

// With 8 of 8 in use, grow(1) gives 16 and grow(20) gives 28; an empty buffer starts at 8.
void TokenBuffer::grow(size_t more) {
    size_t capacity = 2 * capacity_;
    if (capacity < size_ + more) capacity = size_ + more;
    if (capacity < 8) capacity = 8;
    resize_buffer(capacity);
}

// `capacity` must be at least size_, since all current entries are copied.
void TokenBuffer::resize_buffer(size_t capacity) {
    auto* bigger = static_cast<Token*>(::operator new(capacity * sizeof(Token)));
    if (size_ != 0) std::memcpy(static_cast<void*>(bigger), data_, size_ * sizeof(Token));
    release();
    data_ = bigger;
    capacity_ = capacity;
}

void TokenBuffer::release() {
    ::operator delete(data_);
    data_ = nullptr;
}

}  // namespace tf
