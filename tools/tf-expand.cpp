// tf-expand's command line; tf_expand_main.h declares its entry.
// tf-expand FILE...            expands the two macros (see expand.h)
// tf-expand --check-parse FILE...
//                              lexes and parses each file, prints every item
//                              back and compares it token for token with
//                              its input
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "expand.h"
#include "lexer/lexer.h"
#include "parse/parse_stream.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "tokens/source_map.h"
#include "tokens/text_printer.h"
#include "tf_expand_main.h"

namespace {

struct Totals {
    size_t files = 0, items = 0, failures = 0;
};

void report(const tf::SourceMap& map, tf::Span span, const std::string& file, const std::string& message) {
    std::string where = span.id == 0 ? file + ":1:1" : map.location(span);
    std::printf("%s: error: %s\n", where.c_str(), message.c_str());
}

bool same_token(const tf::TokenStream& a, size_t i, const tf::TokenStream& b, size_t j) {
    const tf::Token& x = a[i];
    const tf::Token& y = b[j];
    if (x.kind != y.kind || !(x.span == y.span) || x.handle != y.handle) return false;
    switch (x.kind) {
        case tf::TokenKind::Punct:
            return x.text_offset == y.text_offset && x.spacing == y.spacing;
        case tf::TokenKind::Ident:
            return x.raw == y.raw && a.text(i) == b.text(j);
        case tf::TokenKind::Literal:
            return a.text(i) == b.text(j);
        case tf::TokenKind::Open:
            return x.delimiter == y.delimiter && x.extent == y.extent && x.whole_span == y.whole_span;
        case tf::TokenKind::Close:
            return x.delimiter == y.delimiter;
    }
    return false;
}

// The first difference between `printed` and stream[begin, end), if any:
// its index in `printed` and the span to report it at.
bool compare(const tf::TokenStream& printed, const tf::TokenStream& stream, size_t begin, size_t end,
             tf::Span& at, std::string& message) {
    size_t n = end - begin;
    for (size_t k = 0; k < n || k < printed.size(); ++k) {
        if (k >= printed.size()) {
            at = stream[begin + k].span;
            message = "printed item ends early: `" + tf::to_text(stream, begin + k, stream.tree_end(begin + k)) +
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
            message = "printed item differs here: got `" + tf::to_text(printed, k, printed.tree_end(k)) +
                      "`, expected `" + tf::to_text(stream, begin + k, stream.tree_end(begin + k)) + "`";
            return false;
        }
    }
    return true;
}

void check_file(const std::string& file, Totals& totals) {
    ++totals.files;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::printf("%s:1:1: error: cannot read the file\n", file.c_str());
        ++totals.failures;
        return;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string source = buffer.str();

    tf::SourceMap map;
    uint32_t id = map.add_file(file);
    auto lexed = tf::lex(source, map, id);
    if (!lexed) {
        report(map, lexed.error().start, file, lexed.error().message);
        ++totals.failures;
        return;
    }
    const tf::TokenStream& stream = lexed.value();
    tf::Context context{tf::Span{0}, &map};
    tf::ParseStream ps(stream, context);
    auto fail = [&](tf::Span at, const std::string& message) {
        report(map, at, file, message);
        ++totals.failures;
    };
    // Each part printed back must be its own range of the file, token for token.
    auto check = [&](const tf::TokenStream& printed, size_t begin) {
        tf::Span at;
        std::string message;
        if (!compare(printed, stream, begin, ps.position(), at, message)) fail(at, message);
    };

    // Inner attributes at the head, then items: the grammar of parse_file,
    // taken step by step so that each part is compared with its own range.
    size_t head_begin = ps.position();
    auto head = tf::syntax::parse_inner_attrs(ps);
    if (!head) return fail(head.error().start, head.error().message);
    tf::TokenStream printed_head;
    tf::syntax::print_inner_attrs(head.value(), printed_head);
    check(printed_head, head_begin);
    while (!ps.is_empty()) {
        size_t item_begin = ps.position();
        auto item = tf::syntax::parse_item(ps);
        ++totals.items;
        if (!item) return fail(item.error().start, item.error().message);
        tf::TokenStream printed;
        tf::syntax::print(item.value(), printed);
        check(printed, item_begin);
    }
}

int check_parse(const std::vector<std::string>& files) {
    Totals totals;
    for (const std::string& f : files) check_file(f, totals);
    std::printf("%zu files, %zu items, %zu failures\n", totals.files, totals.items, totals.failures);
    return totals.failures > 0 ? 1 : 0;
}

}  // namespace

extern "C" int tf_expand_main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--check-parse") {
        args.erase(args.begin());
        return check_parse(args);
    }
    return tf::run_expand(args);
}
