#include "tokens/text_pool.h"

namespace tf {

TextPool& TextPool::operator=(const TextPool& other) {
    if (this == &other) return *this;
    if (capacity_ < other.size_) resize_buffer(other.size_);
    if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_);
    size_ = other.size_;
    return *this;
}

TextPool& TextPool::operator=(TextPool&& other) noexcept {
    if (this == &other) return *this;
    delete[] data_;
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
    return *this;
}

void TextPool::reserve_more(size_t bytes) {
    if (capacity_ - size_ < bytes) resize_buffer(size_ + bytes);
}

void TextPool::grow(std::string_view& s) {
    const char* old = data_;
    const bool inside = !s.empty() && old != nullptr && s.data() >= old && s.data() < old + size_;
    const size_t at = inside ? static_cast<size_t>(s.data() - old) : 0;
    size_t capacity = 2 * capacity_;
    if (capacity < size_ + s.size()) capacity = size_ + s.size();
    if (capacity < 64) capacity = 64;
    resize_buffer(capacity);
    if (inside) s = std::string_view(data_ + at, s.size());
}

void TextPool::resize_buffer(size_t capacity) {
    char* bigger = new char[capacity];
    if (size_ != 0) std::memcpy(bigger, data_, size_);
    delete[] data_;
    data_ = bigger;
    capacity_ = capacity;
}

}  // namespace tf
