// A value of one of a few kinds, as in the syntax tree's node slots.
//
// What the tree needs of std::variant and no more: the kind, a pointer to
// the node if it is of a kind, setting a node (converting it to the first
// kind that takes it, as a boxed node takes its contents), and a visit.
// std::variant's storage, converting constructors and visitor tables are
// templates of templates that cost every unit including the tree more to
// compile than the code using them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tf {

namespace one_of_detail {

template <size_t I, class T, class... Rest>
struct Nth {
    using type = typename Nth<I - 1, Rest...>::type;
};
template <class T, class... Rest>
struct Nth<0, T, Rest...> {
    using type = T;
};

template <class T, class... Kinds>
constexpr uint8_t index_of() {
    uint8_t index = 0, found = 0xFF;
    ((std::is_same_v<T, Kinds> && found == 0xFF ? found = index : 0, ++index), ...);
    return found;
}

// The kind that a value of type T becomes: T itself if it is a kind, else
// the first kind constructible from it.
template <class T, class... Kinds>
constexpr uint8_t kind_for() {
    if constexpr (index_of<T, Kinds...>() != 0xFF) {
        return index_of<T, Kinds...>();
    } else {
        uint8_t index = 0, found = 0xFF;
        ((std::is_constructible_v<Kinds, T&&> && found == 0xFF ? found = index : 0, ++index), ...);
        return found;
    }
}

constexpr size_t max_of(std::initializer_list<size_t> values) {
    size_t most = 0;
    for (size_t v : values) most = v > most ? v : most;
    return most;
}

}  // namespace one_of_detail

template <class... Kinds>
class OneOf {
public:
    template <size_t I>
    using Kind = typename one_of_detail::Nth<I, Kinds...>::type;

    // The first kind, default-constructed.
    OneOf() { new (storage_) Kind<0>(); index_ = 0; }
    template <class T, class D = std::decay_t<T>,
              class = std::enable_if_t<!std::is_same_v<D, OneOf> && one_of_detail::kind_for<D, Kinds...>() != 0xFF>>
    OneOf(T&& value) {
        set(std::forward<T>(value));
    }
    OneOf(const OneOf& other) { copy_from(other); }
    OneOf(OneOf&& other) noexcept { move_from(other); }
    OneOf& operator=(const OneOf& other) {
        if (this != &other) *this = OneOf(other);
        return *this;
    }
    OneOf& operator=(OneOf&& other) noexcept {
        if (this != &other) {
            destroy();
            move_from(other);
        }
        return *this;
    }
    template <class T, class D = std::decay_t<T>,
              class = std::enable_if_t<!std::is_same_v<D, OneOf> && one_of_detail::kind_for<D, Kinds...>() != 0xFF>>
    OneOf& operator=(T&& value) {
        destroy();
        set(std::forward<T>(value));
        return *this;
    }
    ~OneOf() { destroy(); }

    // Replaces the node with a `T` made of `args`.
    template <class T, class... Args>
    T& emplace(Args&&... args) {
        static_assert(one_of_detail::index_of<T, Kinds...>() != 0xFF, "not a kind of this OneOf");
        destroy();
        T* made = new (storage_) T(std::forward<Args>(args)...);
        index_ = one_of_detail::index_of<T, Kinds...>();
        return *made;
    }

    size_t index() const { return index_; }

    template <class T>
    T* get_if() {
        static_assert(one_of_detail::index_of<T, Kinds...>() != 0xFF, "not a kind of this OneOf");
        return index_ == one_of_detail::index_of<T, Kinds...>() ? as<T>() : nullptr;
    }
    template <class T>
    const T* get_if() const {
        return const_cast<OneOf*>(this)->template get_if<T>();
    }
    // The node, which must be a `T`.
    template <class T>
    T& get() {
        T* node = get_if<T>();
        if (!node) throw std::logic_error("a syntax node of another kind");
        return *node;
    }
    template <class T>
    const T& get() const {
        return const_cast<OneOf*>(this)->template get<T>();
    }

    // `f(node)`; every kind's call must return the same type.
    template <class F>
    decltype(auto) visit(F&& f) const {
        return visit_from<0>(f);
    }

private:
    static constexpr uint8_t kEmpty = 0xFF;

    template <class T>
    T* as() {
        return std::launder(reinterpret_cast<T*>(storage_));
    }
    template <class T>
    const T* as() const {
        return std::launder(reinterpret_cast<const T*>(storage_));
    }

    template <class T>
    void set(T&& value) {
        constexpr uint8_t kind = one_of_detail::kind_for<std::decay_t<T>, Kinds...>();
        new (storage_) Kind<kind>(std::forward<T>(value));
        index_ = kind;
    }

    template <size_t I, class F>
    decltype(auto) visit_from(F& f) const {
        if constexpr (I + 1 == sizeof...(Kinds)) {
            return f(*as<Kind<I>>());
        } else {
            if (index_ == I) return f(*as<Kind<I>>());
            return visit_from<I + 1>(f);
        }
    }

    // Each of these leaves the slot empty first, so that a copy that throws
    // leaves nothing to destroy twice.
    void destroy() {
        const uint8_t index = index_;
        index_ = kEmpty;
        uint8_t i = 0;
        ((index == i++ ? as<Kinds>()->~Kinds() : void()), ...);
    }
    void copy_from(const OneOf& other) {
        index_ = kEmpty;
        uint8_t i = 0;
        ((other.index_ == i++ ? (void)new (storage_) Kinds(*other.template as<Kinds>()) : void()), ...);
        index_ = other.index_;
    }
    void move_from(OneOf& other) noexcept {
        index_ = kEmpty;
        uint8_t i = 0;
        ((other.index_ == i++ ? (void)new (storage_) Kinds(std::move(*other.template as<Kinds>())) : void()), ...);
        index_ = other.index_;
    }

    alignas(Kinds...) unsigned char storage_[one_of_detail::max_of({sizeof(Kinds)...})];
    uint8_t index_ = kEmpty;
};

}  // namespace tf
