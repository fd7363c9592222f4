/*
 * Numbers files and spans by their place in growing tables, and builds joined spans and printable
 * locations from those ids.
 */
#include "tokens/source_map.h"

namespace tf {

// Fills index 0 of both tables, so real ids start at 1 and join can refuse span id 0.
SourceMap::SourceMap() {
    files_.emplace_back("<unknown>");
    spans_.push_back(SpanInfo{});
}

uint32_t SourceMap::add_file(std::string name) {
    files_.push_back(std::move(name));
    return static_cast<uint32_t>(files_.size() - 1);
}

Span SourceMap::add(const SpanInfo& info) {
    spans_.push_back(info);
    return Span{static_cast<uint32_t>(spans_.size() - 1)};
}

std::optional<Span> SourceMap::join(Span a, Span b) {
    const SpanInfo& x = info(a);
    const SpanInfo& y = info(b);
    if (x.file != y.file || a.id == 0 || b.id == 0) return std::nullopt;
    if (a == b) return a;
    // The start stays that of `a`: 3:5 to 3:8 joined with 4:1 to 4:6 gives 3:5 to 4:6.
    SpanInfo joined = x;
    joined.end_line = y.end_line;
    joined.end_column = y.end_column;
    return add(joined);
}

std::string SourceMap::location(Span span) const {
    const SpanInfo& i = info(span);
    return std::string(file_name(i.file)) + ":" + std::to_string(i.line) + ":" +
           std::to_string(i.column);
}

}  // namespace tf
