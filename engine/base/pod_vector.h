// A growable array of plain data (trivially copyable values): appending is
// a bounds check and a copy inlined where it is written. The macro's hot
// loops append an entry for nearly every token they read or write, and
// std::vector's push_back stays a call at the optimisation the macro is
// built with. Growing is the only call, and it is rare; the spare room is
// never initialised.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

// For the few small functions on every token's path (an append, a token's
// look-up): inlined even where the optimiser would keep them a call, as
// GCC's -O1 does for a function called from many places.
#if defined(__GNUC__) || defined(__clang__)
#define TF_ALWAYS_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define TF_ALWAYS_INLINE __forceinline
#else
#define TF_ALWAYS_INLINE inline
#endif

// Checked builds (the sanitizers, the standard library's assertions) stop at
// an index past the end, as std::vector's checked operator[] does: the spare
// room is real memory, so the sanitizers alone would not see it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TF_POD_VECTOR_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(_GLIBCXX_ASSERTIONS) || defined(_GLIBCXX_DEBUG) || \
    (defined(_MSC_VER) && defined(_DEBUG))
#define TF_POD_VECTOR_CHECKED 1
#endif
#ifdef TF_POD_VECTOR_CHECKED
#define TF_POD_VECTOR_CHECK(ok) \
    do {                          \
        if (!(ok)) std::abort();  \
    } while (0)
#else
#define TF_POD_VECTOR_CHECK(ok) ((void)0)
#endif

namespace tf {

// Out of line, so that an append stays small enough to inline: the
// capacity that fits `needed` entries, at least double `capacity`; and a
// buffer of `bytes` holding the first `used` bytes of `data`, which it frees.
size_t pod_vector_grown(size_t capacity, size_t needed);
void* pod_vector_move(void* data, size_t used, size_t bytes);

template <class T>
class PodVector {
    static_assert(std::is_trivially_copyable_v<T>, "moved and copied as bytes");

public:
    PodVector() = default;
    PodVector(std::initializer_list<T> values) {
        copy(extend(values.size()), values.begin(), values.size());
    }
    PodVector(size_t count, const T& value) { resize(count, value); }
    PodVector(const PodVector& other) { *this = other; }
    PodVector(PodVector&& other) noexcept { *this = static_cast<PodVector&&>(other); }
    ~PodVector() { ::operator delete(data_); }
    PodVector& operator=(const PodVector& other) {
        if (this == &other) return *this;
        if (capacity_ < other.size_) resize_buffer(other.size_);
        copy(data_, other.data_, other.size_);
        size_ = other.size_;
        return *this;
    }
    PodVector& operator=(PodVector&& other) noexcept {
        if (this == &other) return *this;
        ::operator delete(data_);
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.capacity_ = 0;
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    const T* data() const { return data_; }
    T* data() { return data_; }
    const T& operator[](size_t i) const {
        TF_POD_VECTOR_CHECK(i < size_);
        return data_[i];
    }
    T& operator[](size_t i) {
        TF_POD_VECTOR_CHECK(i < size_);
        return data_[i];
    }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T& front() const { return (*this)[0]; }
    T& front() { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }
    T& back() { return (*this)[size_ - 1]; }

    TF_ALWAYS_INLINE void push_back(const T& value) {
        if (size_ == capacity_) grow(1);
        data_[size_++] = value;
    }
    // `value` before the entry at `at`, moving those from there on up one.
    void insert(const T* at, const T& value) {
        const size_t index = static_cast<size_t>(at - data_);
        TF_POD_VECTOR_CHECK(index <= size_);
        const T copied = value;  // `value` may be an entry of this array
        extend(1);
        std::memmove(static_cast<void*>(data_ + index + 1), data_ + index, (size_ - 1 - index) * sizeof(T));
        data_[index] = copied;
    }
    void pop_back() {
        TF_POD_VECTOR_CHECK(size_ != 0);
        --size_;
    }
    // `count` more entries at the end, unset, for the caller to fill in.
    TF_ALWAYS_INLINE T* extend(size_t count) {
        if (capacity_ - size_ < count) grow(count);
        T* at = data_ + size_;
        size_ += count;
        return at;
    }
    // Room for `capacity` entries in all without growing.
    void reserve(size_t capacity) {
        if (capacity > capacity_) resize_buffer(capacity);
    }
    void clear() { size_ = 0; }
    // `count` entries, all set to `value`.
    void assign(size_t count, const T& value) {
        size_ = 0;
        resize(count, value);
    }
    // `count` entries, the new ones set to `value`.
    void resize(size_t count, const T& value = T()) {
        if (count <= size_) {
            size_ = count;
            return;
        }
        const size_t more = count - size_;
        T* at = extend(more);
        // A fill of bytes when it is one: the optimisation the macro is
        // built with keeps the loop a loop, and the encoder sets arrays of
        // one byte per output token.
        if (const int byte = uniform_byte(value); byte >= 0) {
            std::memset(static_cast<void*>(at), byte, more * sizeof(T));
            return;
        }
        for (T* end = data_ + size_; at != end; ++at) *at = value;
    }
    // Gives up the buffer (from ::operator new) to the caller, who deletes
    // it; the array is empty after.
    T* release() {
        T* data = data_;
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
        return data;
    }
    // Drops the entries from `size` on.
    void truncate(size_t size) {
        if (size < size_) size_ = size;
    }

private:
    // The byte that every byte of `value` is, or -1.
    static int uniform_byte(const T& value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (size_t i = 1; i < sizeof(T); ++i)
            if (bytes[i] != bytes[0]) return -1;
        return bytes[0];
    }
    static void copy(T* to, const T* from, size_t count) {
        if (count != 0) std::memcpy(static_cast<void*>(to), from, count * sizeof(T));
    }
    // Room for `more` entries past the end, at least doubling.
    void grow(size_t more) { resize_buffer(pod_vector_grown(capacity_, size_ + more)); }
    void resize_buffer(size_t capacity) {
        data_ = static_cast<T*>(pod_vector_move(data_, size_ * sizeof(T), capacity * sizeof(T)));
        capacity_ = capacity;
    }

    T* data_ = nullptr;  // owned
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace tf
