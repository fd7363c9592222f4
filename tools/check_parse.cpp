// tf-expand --check-parse: lexes and parses each file, prints every item
// back and compares it token for token with its input.
#include "check_parse.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "lexer/lexer.h"
#include "options.h"
#include "parse_stream/parse_stream.h"
#include "syntax/syntax.h"
#include "tokens/source_map.h"
#include "tokens/same_token.h"
#include "tokens/text_printer.h"

namespace tf {

namespace {

struct Totals {
    size_t files = 0, items = 0, failures = 0, unreadable = 0;
};

void report(const SourceMap& map, Span span, const std::string& file, const std::string& message) {
    std::string where = span.id == 0 ? file + ":1:1" : map.location(span);
    std::printf("%s: error: %s\n", where.c_str(), message.c_str());
}


// The first difference between `printed` and stream[begin, end), if any:
// its index in `printed` and the span to report it at.
bool compare(const TokenStream& printed, const TokenStream& stream, size_t begin, size_t end,
             Span& at, std::string& message) {
    size_t n = end - begin;
    for (size_t k = 0; k < n || k < printed.size(); ++k) {
        if (k >= printed.size()) {
            at = stream[begin + k].span;
            message = "printed item ends early: `" + to_text(stream, begin + k, stream.tree_end(begin + k)) +
                      "` is missing";
            return false;
        }
        if (k >= n) {
            at = stream[end - 1].span;
            message = "printed item has extra tokens after its end";
            return false;
        }
        if (!same_token(printed, k, stream, begin + k)) {
            at = stream[begin + k].span;
            message = "printed item differs here: got `" + to_text(printed, k, printed.tree_end(k)) +
                      "`, expected `" + to_text(stream, begin + k, stream.tree_end(begin + k)) + "`";
            return false;
        }
    }
    return true;
}

// The whole stream, read in one piece where its size is known: a string
// stream would hold a large file twice.
std::string read_all(std::ifstream& in) {
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size <= 0 || !in) {
        in.clear();
        std::ostringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    std::string text(static_cast<size_t>(size), '\0');
    in.read(text.data(), size);
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

void check_file(const std::string& file, Totals& totals) {
    ++totals.files;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::printf("%s:1:1: error: cannot read the file\n", file.c_str());
        ++totals.failures;
        ++totals.unreadable;
        return;
    }
    std::string source = read_all(in);

    SourceMap map;
    uint32_t id = map.add_file(file);
    auto lexed = lex(source, map, id);
    if (!lexed) {
        report(map, lexed.error().start, file, lexed.error().message);
        ++totals.failures;
        return;
    }
    const TokenStream& stream = lexed.value();
    Context context{Span{0}, &map};
    ParseStream ps(stream, context);
    auto fail = [&](Span at, const std::string& message) {
        report(map, at, file, message);
        ++totals.failures;
    };
    // Each part printed back must be its own range of the file, token for token.
    auto check = [&](const TokenStream& printed, size_t begin) {
        Span at;
        std::string message;
        if (!compare(printed, stream, begin, ps.position(), at, message)) fail(at, message);
    };

    // Inner attributes at the head, then items: the grammar of parse_file,
    // taken step by step so that each part is compared with its own range.
    size_t head_begin = ps.position();
    auto head = syntax::parse_inner_attrs(ps);
    if (!head) return fail(head.error().start, head.error().message);
    TokenStream printed_head;
    syntax::print_inner_attrs(head.value(), printed_head);
    check(printed_head, head_begin);
    while (!ps.is_empty()) {
        size_t item_begin = ps.position();
        auto item = syntax::parse_item(ps);
        ++totals.items;
        if (!item) return fail(item.error().start, item.error().message);
        TokenStream printed;
        syntax::print(item.value(), printed);
        check(printed, item_begin);
    }
}

}  // namespace

int check_parse(const std::vector<std::string>& files) {
    Totals totals;
    for (const std::string& f : files) check_file(f, totals);
    std::printf("%zu files, %zu items, %zu failures\n", totals.files, totals.items, totals.failures);
    if (totals.unreadable > 0) return kExitUsage;
    return totals.failures > 0 ? kExitReported : kExitClean;
}

}  // namespace tf
