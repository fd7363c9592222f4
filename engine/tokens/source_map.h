// Where lexer spans point: file, line and column (both 1-based; columns
// count characters, as the compiler's messages do).
//
// A lexed text is kept once, with the offsets of its lines; a span of it is
// two offsets (8 bytes), its line and column found when asked for. The lexer
// makes a span for every token, so this is most of what a large file costs
// beside its tokens.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/span.h"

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
    // Keeps a copy of `text`, the text of `file` that the spans made by
    // add_range refer to; returns the text's id for add_range.
    uint32_t add_text(uint32_t file, std::string_view text);
    // The bytes [begin, end) of a text from add_text.
    Span add_range(uint32_t text, size_t begin, size_t end);
    // A span given by its location.
    Span add(const SpanInfo& info);
    SpanInfo info(Span span) const;
    std::string_view file_name(uint32_t file) const { return files_.at(file); }
    // A span from the start of `a` to the end of `b`, when both are in the
    // same file; otherwise nothing.
    std::optional<Span> join(Span a, Span b);
    // "FILE:LINE:COL" of the span's start.
    std::string location(Span span) const;

private:
    // A span: offsets into one text (`text` set), or an index into
    // `located_` (`text` == kLocated).
    struct Entry {
        uint32_t text;
        uint32_t begin, end;
    };
    static constexpr uint32_t kLocated = UINT32_MAX;
    struct Text {
        uint32_t file;
        std::string bytes;
        std::vector<uint32_t> line_starts;
    };
    void locate(const Text& text, uint32_t offset, uint32_t& line, uint32_t& column) const;
    Span push(Entry entry);

    std::vector<std::string> files_;
    std::vector<Entry> spans_;
    std::vector<SpanInfo> located_;
    std::vector<Text> texts_;
};

}  // namespace tf
