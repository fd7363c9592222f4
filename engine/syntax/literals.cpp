// String literals: the value of a literal's source text, and the parse of
// one literal token.
#include "syntax/literals.h"

#include <cstdint>

#include "syntax/grammar.h"

namespace tf::syntax {

namespace {

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Returns -1 for a character that is no hex digit, so callers must test the sign before using the
// value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The body of a "..." literal, escapes resolved.
std::optional<std::string> cooked(std::string_view body) {
    std::string out;
    // Every escape is at least as long as the bytes it yields, so the body's size bounds the
    // output.
    out.reserve(body.size());
    for (size_t i = 0; i < body.size();) {
        char c = body[i];
        if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
            ++i;  // CRLF in the source reads as LF
            continue;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        // A backslash that ends the body has nothing to escape. This also catches text such as
        // `"abc\"`, whose last quote is really an escaped one.
        if (i + 1 >= body.size()) return std::nullopt;
        char e = body[i + 1];
        // From here `i` is past the escape letter, so the cases below index their operands from
        // `i` itself.
        i += 2;
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            case '0': out += '\0'; break;
            case '\'': out += '\''; break;
            case '"': out += '"'; break;
            case 'x': {
                if (i + 2 > body.size()) return std::nullopt;
                int hi = hex_digit(body[i]), lo = hex_digit(body[i + 1]);
                // The high digit stops at 7, which keeps `\x` within ASCII: `\x41` gives 4 * 16 +
                // 1 = 65, while `\x80` is refused. A larger value would put a lone non-ASCII byte
                // into the UTF-8 output.
                if (hi < 0 || lo < 0 || hi > 7) return std::nullopt;
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            case 'u': {
                if (i >= body.size() || body[i] != '{') return std::nullopt;
                ++i;
                uint32_t value = 0;
                int digits = 0;
                while (i < body.size() && body[i] != '}') {
                    if (body[i] != '_') {
                        int d = hex_digit(body[i]);
                        // Underscores are not counted as digits. The limit of six keeps `value` at
                        // or below 0xFFFFFF, so the multiplication cannot overflow.
                        if (d < 0 || ++digits > 6) return std::nullopt;
                        value = value * 16 + static_cast<uint32_t>(d);
                    }
                    ++i;
                }
                if (i >= body.size() || digits == 0) return std::nullopt;
                ++i;  // `}`
                if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
                append_utf8(out, value);
                break;
            }
            case '\n':
            case '\r':
                // A line continuation skips the line break and the
                // whitespace that follows it.
                while (i < body.size() &&
                       (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) {
                    ++i;
                }
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

}  // namespace

// Handles plain and raw string literals only; other prefixes such as `b"..."` fall through to
// nullopt.
std::optional<std::string> string_literal_value(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"') {
        if (text.back() != '"') return std::nullopt;  // a suffix
        return cooked(text.substr(1, text.size() - 2));
    }
    if (text.size() >= 3 && text.front() == 'r') {
        size_t hashes = 1;
        while (hashes < text.size() && text[hashes] == '#') ++hashes;
        // The scan began at index 1, after the `r`, so one is taken off to get the count. For
        // `r#"a"#` that gives hashes 1, open 2 and close 4.
        hashes -= 1;
        size_t open = 1 + hashes;
        if (open >= text.size() || text[open] != '"') return std::nullopt;
        // Closing quote and the same number of hashes, nothing after.
        if (text.size() < open + 2 + hashes) return std::nullopt;
        // The size check above puts `close` after `open`, so one quote cannot serve as both ends
        // and the body length below cannot wrap.
        size_t close = text.size() - 1 - hashes;
        if (text[close] != '"') return std::nullopt;
        for (size_t i = close + 1; i < text.size(); ++i) {
            if (text[i] != '#') return std::nullopt;
        }
        std::string out;
        std::string_view body = text.substr(open + 1, close - open - 1);
        out.reserve(body.size());
        for (size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
            out += body[i];
        }
        return out;
    }
    return std::nullopt;
}

Result<LitStr> parse_lit_str(ParseStream& input) {
    // `$l:literal` and other fragments arrive in invisible groups holding
    // the one literal.
    ParseStream at = input;
    while (grammar::peek_invisible(at) && !at.enter_group().is_empty_looking_through_invisible()) {
        ParseStream inner = at.enter_group();
        // A group with more than one token tree is not a lone literal; `at` stays on the group,
        // and the kind test below fails.
        if (inner.peek_nth(1) != nullptr) break;
        at = inner;
    }
    if (!at.is_empty() && at.peek().kind == TokenKind::Literal) {
        if (auto value = string_literal_value(at.peek_text())) {
            LitStr lit;
            lit.token = TokenRange::of(at.stream(), at.position(), at.position() + 1);
            lit.value = std::move(*value);
            // Steps over the whole outermost group, if there is one, while `lit.token` covers just
            // the literal inside. `input` has not moved on any failing path.
            input.bump();
            return lit;
        }
    }
    // Report at the first token the user wrote, inside any fragment groups:
    // that is where the compiler points for a `$l:literal` passed a number.
    ParseStream first = input;
    while (grammar::peek_invisible(first) && !first.enter_group().is_empty()) {
        first = first.enter_group();
    }
    return first.error_expected("string literal");
}

// Takes the stream by value, so the caller's position does not change.
Result<LitStr> parse_single_lit_str(ParseStream input) {
    auto lit = parse_lit_str(input);
    if (!lit) return lit;
    if (auto end = input.expect_end(); !end) return end.error();
    return lit;
}

}  // namespace tf::syntax
