#include "tokens/text_pool.h"

#include <algorithm>

namespace tf {

TextPool& TextPool::operator=(const TextPool& other) {
    if (this == &other) return *this;
    if (capacity_ < other.size_) resize_buffer(other.size_);
    if (other.size_ != 0) std::memcpy(data_.get(), other.data_.get(), other.size_);
    size_ = other.size_;
    return *this;
}

TextPool& TextPool::operator=(TextPool&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = 0;
    other.capacity_ = 0;
    return *this;
}

void TextPool::reserve_more(size_t bytes) {
    if (capacity_ - size_ < bytes) resize_buffer(size_ + bytes);
}

void TextPool::grow(std::string_view& s) {
    const char* old = data_.get();
    const bool inside = !s.empty() && old != nullptr && s.data() >= old && s.data() < old + size_;
    const size_t at = inside ? static_cast<size_t>(s.data() - old) : 0;
    resize_buffer(std::max({2 * capacity_, size_ + s.size(), size_t{64}}));
    if (inside) s = std::string_view(data_.get() + at, s.size());
}

void TextPool::resize_buffer(size_t capacity) {
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
}

}  // namespace tf
