// Spans are opaque ids. Under the compiler an id indexes the bridge's span
// table; under the lexer it indexes a SourceMap that knows file, line and
// column. The engine itself never looks inside a span.
#pragma once
#include <cstdint>

namespace tf {

struct Span {
    uint32_t id = 0;
    friend bool operator==(Span, Span) = default;
};

}  // namespace tf
