/*
 * Hands out spans as indices into one table and works out the lines and columns of text ranges
 * when info() is asked. An entry is a byte range in a stored text or, marked kLocated, an index
 * into located_ for a position given ready-made. Ranges come from add_range() on a text that
 * add_text() registered for a file; join() can make new entries of either sort.
 */
#include "tool_support/source_map.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tf {

SourceMap::SourceMap() {
    // Takes file 0 and span 0 for the unknown place, so ids handed out later are nonzero; join()
    // relies on this.
    files_.emplace_back("<unknown>");
    add(SpanInfo{});
}

uint32_t SourceMap::add_file(std::string name) {
    files_.push_back(std::move(name));
    return static_cast<uint32_t>(files_.size() - 1);
}

uint32_t SourceMap::add_text(uint32_t file, std::string_view bytes) {
    if (bytes.size() >= UINT32_MAX) throw std::length_error("source text exceeds 4 GiB");
    // Line starts begin with 0, so locate() finds an entry at or before each offset, even in empty
    // text.
    Text text{file, std::string(bytes), {0}};
    for (const char* p = text.bytes.data(), *end = p + text.bytes.size();;) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (p == nullptr) break;
        ++p;
        text.line_starts.push_back(static_cast<uint32_t>(p - text.bytes.data()));
    }
    // The lexer makes a span for about every three bytes; room for one
    // every two saves the copies of a growing table.
    size_t room = spans_.size() + bytes.size() / 2;
    // At least doubling keeps many small texts from each causing a full copy of the table.
    if (spans_.capacity() < room) spans_.reserve(std::max(room, 2 * spans_.capacity()));
    texts_.push_back(std::move(text));
    return static_cast<uint32_t>(texts_.size() - 1);
}

Span SourceMap::push(Entry entry) {
    if (spans_.size() >= UINT32_MAX) throw std::length_error("more than 4 billion spans");
    spans_.push_back(entry);
    return Span{static_cast<uint32_t>(spans_.size() - 1)};
}

Span SourceMap::add_range(uint32_t text, size_t begin, size_t end) {
    return push(Entry{text, static_cast<uint32_t>(begin), static_cast<uint32_t>(end)});
}

Span SourceMap::add(const SpanInfo& info) {
    located_.push_back(info);
    return push(Entry{kLocated, static_cast<uint32_t>(located_.size() - 1), 0});
}

// Columns count characters: every byte that does not continue a UTF-8
// sequence.
void SourceMap::locate(const Text& text, uint32_t offset, uint32_t& line, uint32_t& column) const {
    // For `ab\ncd` the starts are 0 and 3: offset 4 lies past both, so the line is 2, and one
    // character from 3 makes the column 2.
    auto next = std::upper_bound(text.line_starts.begin(), text.line_starts.end(), offset);
    uint32_t start = *(next - 1);
    line = static_cast<uint32_t>(next - text.line_starts.begin());
    column = 1;
    for (uint32_t i = start; i < offset && i < text.bytes.size(); ++i) {
        if ((static_cast<unsigned char>(text.bytes[i]) & 0xC0) != 0x80) ++column;
    }
}

SpanInfo SourceMap::info(Span span) const {
    const Entry& entry = spans_.at(span.id);
    if (entry.text == kLocated) return located_[entry.begin];
    const Text& text = texts_[entry.text];
    SpanInfo info;
    info.file = text.file;
    locate(text, entry.begin, info.line, info.column);
    locate(text, entry.end, info.end_line, info.end_column);
    return info;
}

std::optional<Span> SourceMap::join(Span a, Span b) {
    if (a.id == 0 || b.id == 0) return std::nullopt;
    const Entry x = spans_.at(a.id);
    const Entry y = spans_.at(b.id);
    // Within one text the offsets suffice: the result runs from a's begin to b's end as given,
    // without putting them in order.
    if (x.text != kLocated && x.text == y.text) {
        if (a == b) return a;
        return push(Entry{x.text, x.begin, y.end});
    }
    // Otherwise the two must share a file, and the joined span is stored as a located one.
    SpanInfo first = info(a);
    SpanInfo last = info(b);
    if (first.file != last.file) return std::nullopt;
    if (a == b) return a;
    first.end_line = last.end_line;
    first.end_column = last.end_column;
    return add(first);
}

std::string SourceMap::location(Span span) const {
    const SpanInfo i = info(span);
    return std::string(file_name(i.file)) + ":" + std::to_string(i.line) + ":" +
           std::to_string(i.column);
}

}  // namespace tf
