// Failure is a value: a message and where it belongs.
#pragma once
#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "tokens/span.h"

namespace tf {

// `start` and `end` are equal unless the spans could be joined (lexer spans);
// a compile-error invocation puts its path on `start` and its message on `end`.
struct Diagnostic {
    std::string message;
    Span start;
    Span end;

    static Diagnostic at(Span span, std::string message) {
        return Diagnostic{std::move(message), span, span};
    }
};

// Either a value or one diagnostic.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Diagnostic d) : v_(std::move(d)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { assert(ok()); return std::get<0>(v_); }
    const T& value() const { assert(ok()); return std::get<0>(v_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    Diagnostic& error() { assert(!ok()); return std::get<1>(v_); }
    const Diagnostic& error() const { assert(!ok()); return std::get<1>(v_); }
    T take() { return std::move(value()); }

private:
    std::variant<T, Diagnostic> v_;
};

struct Unit {};

}  // namespace tf
