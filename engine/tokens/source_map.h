// Where lexer spans point: file, line and column (both 1-based; columns
// count characters, as the compiler's messages do).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/span.h"

namespace tf {

struct SpanInfo {
    uint32_t file = 0;
    uint32_t line = 0, column = 0;          // first character
    uint32_t end_line = 0, end_column = 0;  // one past the last character
};

class SourceMap {
public:
    SourceMap();  // span 0 is a placeholder with no location
    uint32_t add_file(std::string name);
    Span add(const SpanInfo& info);
    const SpanInfo& info(Span span) const { return spans_.at(span.id); }
    std::string_view file_name(uint32_t file) const { return files_.at(file); }
    // A span from the start of `a` to the end of `b`, when both are in the
    // same file; otherwise nothing.
    std::optional<Span> join(Span a, Span b);
    // "FILE:LINE:COL" of the span's start.
    std::string location(Span span) const;

private:
    std::vector<std::string> files_;
    std::vector<SpanInfo> spans_;
};

}  // namespace tf
