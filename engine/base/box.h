#pragma once
#include <utility>

namespace tf {

// An owned node on the heap that copies deep: large node kinds sit in a
// variant through it, so that a list of small items stays small. A plain
// pointer rather than std::unique_ptr, whose header costs every unit that
// includes this one more to compile than the whole of this file.
template <class T>
class Box {
public:
    Box() : node_(new T()) {}
    Box(T node) : node_(new T(std::move(node))) {}
    Box(const Box& other) : node_(new T(*other.node_)) {}
    Box(Box&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    Box& operator=(const Box& other) {
        if (this != &other) {
            T* copy = new T(*other.node_);
            delete node_;
            node_ = copy;
        }
        return *this;
    }
    Box& operator=(Box&& other) noexcept {
        if (this != &other) {
            delete node_;
            node_ = other.node_;
            other.node_ = nullptr;
        }
        return *this;
    }
    ~Box() { delete node_; }

    T& operator*() { return *node_; }
    const T& operator*() const { return *node_; }
    T* operator->() { return node_; }
    const T* operator->() const { return node_; }
    // Null only after the node was moved away.
    T* get() { return node_; }

private:
    T* node_;
};

}  // namespace tf
