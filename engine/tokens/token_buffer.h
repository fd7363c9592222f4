// The entries of one token stream, end to end. Appending one is a bounds
// check and a copy inlined where it is written: a stream appends an entry
// for nearly every token it is given or writes, and std::vector's push_back
// stays a call at the optimisation the macro is built with. Growing is the
// only call, and it is rare.
#pragma once
#include <cstddef>
#include <cstring>

#include "tokens/token.h"

namespace tf {

class TokenBuffer {
public:
    TokenBuffer() = default;
    TokenBuffer(const TokenBuffer& other) { *this = other; }
    TokenBuffer(TokenBuffer&& other) noexcept { *this = static_cast<TokenBuffer&&>(other); }
    ~TokenBuffer() { release(); }
    TokenBuffer& operator=(const TokenBuffer& other);
    TokenBuffer& operator=(TokenBuffer&& other) noexcept;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    const Token* data() const { return data_; }
    Token* data() { return data_; }
    const Token& operator[](size_t i) const { return data_[i]; }
    Token& operator[](size_t i) { return data_[i]; }
    const Token* begin() const { return data_; }
    const Token* end() const { return data_ + size_; }
    const Token& back() const { return data_[size_ - 1]; }

    void push_back(const Token& t) {
        if (size_ == capacity_) grow(1);
        data_[size_++] = t;
    }
    // `count` more entries at the end, for the caller to fill in.
    Token* extend(size_t count) {
        if (capacity_ - size_ < count) grow(count);
        Token* at = data_ + size_;
        size_ += count;
        return at;
    }
    // Room for `capacity` entries in all without growing.
    void reserve(size_t capacity) {
        if (capacity > capacity_) resize_buffer(capacity);
    }
    void clear() { size_ = 0; }

private:
    // Room for `more` entries past the end, at least doubling.
    void grow(size_t more);
    void resize_buffer(size_t capacity);
    void release();

    Token* data_ = nullptr;  // owned; entries past size_ are unset
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace tf
