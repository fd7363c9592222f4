// The texts of one token stream, end to end: adding one is a bounds check
// and a copy, without a call into the string library, since a stream adds
// a text for nearly every identifier it is given.
#pragma once
#include <cstddef>
#include <cstring>
#include <string_view>

namespace tf {

class TextPool {
public:
    TextPool() = default;
    TextPool(const TextPool& other) { *this = other; }
    TextPool(TextPool&& other) noexcept { *this = static_cast<TextPool&&>(other); }
    ~TextPool() { delete[] data_; }
    TextPool& operator=(const TextPool& other);
    TextPool& operator=(TextPool&& other) noexcept;

    size_t size() const { return size_; }
    const char* data() const { return data_; }
    std::string_view view(size_t offset, size_t length) const { return std::string_view(data_ + offset, length); }

    // Appends `s` (which may lie in the pool itself) and returns where it
    // starts.
    size_t add(std::string_view s) {
        const size_t at = size_;
        if (capacity_ - at < s.size()) grow(s);
        if (!s.empty()) std::memcpy(data_ + at, s.data(), s.size());
        size_ = at + s.size();
        return at;
    }
    // Room for `bytes` more without growing.
    void reserve_more(size_t bytes);
    void clear() { size_ = 0; }

private:
    // Grows to fit `s`, which is moved along if it lies in the pool.
    void grow(std::string_view& s);
    void resize_buffer(size_t capacity);

    char* data_ = nullptr;  // owned
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace tf
