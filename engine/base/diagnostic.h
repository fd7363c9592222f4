// Failure is a value: a message and where it belongs.
#pragma once
#include <cassert>
#include <new>
#include <string>
#include <utility>

#include "base/span.h"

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

// Either a value or one diagnostic. A tagged union by hand rather than a
// std::variant: the engine has about a hundred kinds of Result, and each
// variant brings its own set of visitor and storage templates, which cost
// more to compile than the code using them.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : ok_(true) { new (&value_) T(std::move(value)); }
    Result(Diagnostic d) : ok_(false) { new (&error_) Diagnostic(std::move(d)); }
    Result(Result&& other) noexcept : ok_(other.ok_) { take_from(other); }
    Result(const Result& other) : ok_(other.ok_) {
        if (ok_) {
            new (&value_) T(other.value_);
        } else {
            new (&error_) Diagnostic(other.error_);
        }
    }
    Result& operator=(Result&& other) noexcept {
        if (this != &other) {
            destroy();
            ok_ = other.ok_;
            take_from(other);
        }
        return *this;
    }
    Result& operator=(const Result& other) {
        if (this != &other) *this = Result(other);
        return *this;
    }
    ~Result() { destroy(); }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok(); }
    T& value() { assert(ok()); return value_; }
    const T& value() const { assert(ok()); return value_; }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    Diagnostic& error() { assert(!ok()); return error_; }
    const Diagnostic& error() const { assert(!ok()); return error_; }
    T take() { return std::move(value()); }

private:
    // The engine's values and diagnostics move without throwing.
    void take_from(Result& other) noexcept {
        if (ok_) {
            new (&value_) T(std::move(other.value_));
        } else {
            new (&error_) Diagnostic(std::move(other.error_));
        }
    }
    void destroy() {
        if (ok_) {
            value_.~T();
        } else {
            error_.~Diagnostic();
        }
    }

    union {
        T value_;
        Diagnostic error_;
    };
    bool ok_;
};

struct Unit {};

}  // namespace tf
