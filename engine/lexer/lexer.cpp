/*
 * Turns Rust source text into a token stream, or into one diagnostic for the first error met. The
 * entry point, lex, normalizes the text, checks its encoding, steps over a shebang line and runs a
 * Lexer, whose loop picks a handler by the next byte. Handlers share a protocol: they take the
 * position by reference, move it past what they read and return true, or record an error with fail
 * and return false, which stops the run. Two pieces of state link one token to the next: the
 * punctuation that may still become joint, and the stack of open delimiters. Positions are byte
 * offsets into the normalized text, and only errors are turned into lines and columns here.
 */
#include "lexer/lexer.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "lexer/nfc.h"
#include "lexer/unicode_tables.h"
#include "tokens/punctuation.h"

namespace tf {
namespace {

// Lies above 0x10FFFF, so it equals no decoded character. It stands both for a read past the end
// and for a malformed sequence, which lets lookahead compare against ordinary characters without a
// bounds check.
constexpr char32_t kNoChar = 0xFFFFFFFFu;

bool is_ascii_id_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ascii_id_continue(unsigned char c) {
    return is_ascii_id_start(c) || (c >= '0' && c <= '9');
}
bool is_id_start(char32_t c) {
    // The kNoChar test comes first so that the sentinel never reaches the Unicode table lookup.
    return c < 0x80 ? is_ascii_id_start(static_cast<unsigned char>(c))
                    : c != kNoChar && is_xid_start_non_ascii(c);
}
// Pattern_White_Space, which is what the compiler skips.
bool is_whitespace(char32_t c) {
    switch (c) {
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
        case 0x85: case 0x200E: case 0x200F: case 0x2028: case 0x2029:
            return true;
        default:
            return false;
    }
}
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char32_t c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decodes the UTF-8 sequence at s[i]; `length` is 0 when it is malformed.
struct Decoded {
    // The defaults are the failure result: `return {}` in decode yields kNoChar with length 0.
    char32_t c = kNoChar;
    size_t length = 0;
};
// Collects the payload bits of the lead byte, then six more from each continuation byte. For E2 82
// AC, n is 3 and c goes 0x2, 0x82, 0x20AC.
Decoded decode(std::string_view s, size_t i) {
    if (i >= s.size()) return {};
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    size_t n;
    char32_t c;
    // The high bits of the lead byte give the sequence length. A stray continuation byte, 0x80 to
    // 0xBF, matches none of the patterns and is malformed.
    if ((b0 & 0xE0) == 0xC0) { n = 2; c = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { n = 3; c = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { n = 4; c = b0 & 0x07; }
    else return {};
    // Has to come before the loop, which reads up to s[i + n - 1] without a check of its own.
    if (i + n > s.size()) return {};
    for (size_t k = 1; k < n; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {};
        c = (c << 6) | (b & 0x3F);
    }
    // Smallest value that needs n bytes, indexed by n; the first two entries only pad. An overlong
    // form is refused by it: C0 AF decodes to 0x2F, below the 0x80 that two bytes require.
    // Surrogates and values past 0x10FFFF are refused as well.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return {c, n};
}

void append_hex(std::string& out, char32_t c) {
    static const char* kDigits = "0123456789abcdef";
    // Digits come out lowest first, so they are buffered and then copied backwards: 0x1F is stored
    // as `f`, `1` and appended as `1f`. Eight places hold any 32-bit value, and the do loop still
    // writes one digit for zero.
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = kDigits[c & 0xF];
        c >>= 4;
    } while (c != 0);
    while (n > 0) out.push_back(buffer[--n]);
}

// A doc comment's text as the compiler quotes it in `#[doc = "..."]`:
// every character through Rust's `char::escape_debug`.
std::string quote_doc(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size();) {
        Decoded d = decode(text, i);
        char32_t c = d.c;
        // A malformed byte counts as one byte long, since a length of 0 would leave the loop
        // standing still.
        size_t length = d.length == 0 ? 1 : d.length;
        switch (c) {
            case 0: out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && is_debug_escaped_non_ascii(c))) {
                    out += "\\u{";
                    append_hex(out, c);
                    out += "}";
                } else {
                    out.append(text.substr(i, length));
                }
        }
        i += length;
    }
    out += "\"";
    return out;
}

std::string describe_char(char32_t c) {
    std::string out = "\\u{";
    append_hex(out, c);
    out += "}";
    return out;
}

// The compiler refuses these as raw identifiers.
bool is_reserved_raw_name(std::string_view name) {
    return name == "_" || name == "self" || name == "Self" || name == "super" ||
           name == "crate";
}

// Selects the rules that check_body applies and the wording of the errors. A new mode must be
// added to the raw, bytes, single and c_string groups there where it belongs.
enum class LiteralMode { Char, Byte, Str, ByteStr, CStr, RawStr, RawByteStr, RawCStr };

// A half-open byte range in the normalized text, not in the caller's original, plus the message.
// lex turns the two offsets into lines and columns.
struct LexError {
    size_t begin, end;
    std::string message;
};

// Holds a view of the source and a reference to the map, so both must outlive it. One object lexes
// one text, since the output, the group stack and the error are not reset between runs.
class Lexer {
public:
    // `text` is the id under which `map` keeps the text.
    Lexer(std::string_view source, SourceMap& map, uint32_t text)
        : s_(source), map_(map), text_(text) {}

    // Returns false with `error_` set on failure.
    bool run(size_t start);

    // Returned as a mutable reference so that lex can move the finished stream out.
    TokenStream& stream() { return out_; }
    const LexError& error() const { return error_; }

private:
    struct OpenGroup {
        // The index is that of the opening token in `out_`, which close completes; the offset is
        // where the delimiter stands in the text, for the whole span and for the error about an
        // unclosed group.
        size_t index;
        size_t offset;
    };

    // The character at any position, with kNoChar past the end, so callers may look several
    // characters ahead freely. ASCII skips the full decode.
    char32_t at(size_t i) const {
        if (i >= s_.size()) return kNoChar;
        auto b = static_cast<unsigned char>(s_[i]);
        if (b < 0x80) return b;
        return decode(s_, i).c;
    }
    // Zero only past the end. Inside the text it is at least 1, even on a malformed byte, so loops
    // that step by it always make progress.
    size_t width(size_t i) const {
        if (i >= s_.size()) return 0;
        auto b = static_cast<unsigned char>(s_[i]);
        if (b < 0x80) return 1;
        size_t n = decode(s_, i).length;
        return n == 0 ? 1 : n;
    }

    Span span(size_t begin, size_t end) { return map_.add_range(text_, begin, end); }

    // Returns false so that a handler can record the error and stop in one statement, `return
    // fail(...)`.
    bool fail(size_t begin, size_t end, std::string message) {
        error_ = LexError{begin, end, std::move(message)};
        return false;
    }

    void push_punct(char c, size_t offset) {
        // A punctuation token starts out Alone and is changed to Joint only when another one
        // directly follows. For `->`, the `-` is pushed Alone, then pushing `>` makes it Joint,
        // while `>` itself stays Alone unless more punctuation touches it.
        if (joinable_punct_ != kNone) {
            out_.mutable_token(joinable_punct_).spacing = Spacing::Joint;
        }
        out_.push_punct(c, Spacing::Alone, span(offset, offset + 1));
        joinable_punct_ = out_.size() - 1;
    }
    // The compiler keeps identifiers in Unicode normalization form C.
    void push_ident(std::string_view text, Span where, bool raw) {
        // ASCII text is already in normalization form C, so the common case skips the conversion.
        if (std::all_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            out_.push_ident(text, where, raw);
        } else {
            out_.push_ident(to_nfc(text), where, raw);
        }
    }
    // A quoted literal ends at `suffix`; takes its suffix and pushes it.
    bool finish_literal(size_t begin, size_t suffix, size_t& i) {
        // `suffix` is the offset just past the closing quote. A lone underscore there, as in
        // `"a"_`, is refused, while `"a"_x` has a longer suffix and passes this test.
        i = eat_suffix(suffix);
        if (i == suffix + 1 && s_[suffix] == '_') {
            return fail(suffix, i, "underscore literal suffix is not allowed");
        }
        push_literal(begin, i);
        return true;
    }
    void push_literal(size_t begin, size_t end) {
        joinable_punct_ = kNone;
        // The token's text is the exact source slice, with its prefix, quotes, hashes and suffix
        // still in place.
        out_.push_literal(s_.substr(begin, end - begin), span(begin, end));
    }

    // Returns the first offset that does not continue an identifier, which is `i` itself when
    // nothing matches. The first character is not tested as a start, so callers do that
    // beforehand.
    size_t eat_id_continue(size_t i) const {
        while (i < s_.size()) {
            auto b = static_cast<unsigned char>(s_[i]);
            if (b < 0x80) {
                if (!is_ascii_id_continue(b)) break;
                ++i;
            } else {
                Decoded d = decode(s_, i);
                if (d.length == 0 || !is_xid_continue_non_ascii(d.c)) break;
                i += d.length;
            }
        }
        return i;
    }
    // A literal's suffix: an identifier right after it.
    size_t eat_suffix(size_t i) const {
        // Getting `i` back unchanged means that there is no suffix.
        if (!is_id_start(at(i))) return i;
        return eat_id_continue(i + width(i));
    }

    // On entry `i` is at the token's first byte. The helpers that also take `begin` differ:
    // `begin` is where the whole literal starts, prefix included, while `i` is already inside it,
    // at the body for quoted_string and char_literal and at the `r` for raw_string.
    bool lex_token(size_t& i);
    bool line_comment(size_t& i);
    bool block_comment(size_t& i);
    void doc_comment(size_t begin, size_t end, std::string_view text, bool inner);
    bool identifier(size_t& i);
    bool raw_identifier(size_t& i);
    bool number(size_t& i);
    bool quote(size_t& i);
    bool quoted_string(size_t begin, size_t& i, LiteralMode mode);
    bool raw_string(size_t begin, size_t& i, LiteralMode mode);
    bool char_literal(size_t begin, size_t& i, size_t body, LiteralMode mode);
    bool check_body(size_t begin, size_t end, LiteralMode mode);
    bool open(size_t& i, Delimiter d);
    bool close(size_t& i, Delimiter d);

    // The largest size_t, which no token index reaches.
    static constexpr size_t kNone = ~size_t{0};

    std::string_view s_;
    SourceMap& map_;
    uint32_t text_;
    TokenStream out_;
    // Open delimiters, innermost last. close matches against the last entry, and run requires the
    // stack to be empty at the end.
    std::vector<OpenGroup> groups_;
    // The punctuation just pushed, while nothing (not even a space) has
    // followed it: a punctuation character next makes it joint.
    size_t joinable_punct_ = kNone;
    LexError error_;
};

bool Lexer::run(size_t start) {
    // Code has about one token for every three bytes: room for one every
    // two saves the copies of a growing stream, which for a large file
    // would briefly hold it twice. Room not used costs no memory.
    out_.reserve(s_.size() / 2, s_.size() / 2);
    size_t i = start;
    while (i < s_.size()) {
        if (!lex_token(i)) return false;
    }
    if (!groups_.empty()) {
        // Only the innermost open group is reported: for `([` the error points at the `[`.
        const OpenGroup& g = groups_.back();
        return fail(g.offset, g.offset + 1, "this file contains an unclosed delimiter");
    }
    return true;
}

bool Lexer::lex_token(size_t& i) {
    auto b = static_cast<unsigned char>(s_[i]);
    switch (b) {
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
            // A space breaks joining, so `- >` gives two Alone tokens where `->` gives a joint
            // pair.
            joinable_punct_ = kNone;
            ++i;
            return true;
        case '/':
            // Comments must be recognized before the slash is taken as punctuation, or `//` would
            // become two joint tokens.
            if (i + 1 < s_.size() && s_[i + 1] == '/') return line_comment(i);
            if (i + 1 < s_.size() && s_[i + 1] == '*') return block_comment(i);
            push_punct('/', i);
            ++i;
            return true;
        case '(': return open(i, Delimiter::Parenthesis);
        case '[': return open(i, Delimiter::Bracket);
        case '{': return open(i, Delimiter::Brace);
        case ')': return close(i, Delimiter::Parenthesis);
        case ']': return close(i, Delimiter::Bracket);
        case '}': return close(i, Delimiter::Brace);
        case '\'': return quote(i);
        case '"': {
            // `begin` keeps the offset of the opening quote for spans and errors, while `i` moves
            // on to the body, where quoted_string expects it.
            size_t begin = i;
            ++i;
            return quoted_string(begin, i, LiteralMode::Str);
        }
        default:
            break;
    }
    if (b >= '0' && b <= '9') return number(i);
    // Prefixed literals such as `r"..."`, `b'x'` and `c"..."` also arrive here, since they begin
    // with a letter; identifier sorts them out.
    if (is_ascii_id_start(b)) return identifier(i);
    if (b < 0x80) {
        if (is_punct_char(b)) {
            push_punct(static_cast<char>(b), i);
            ++i;
            return true;
        }
        return fail(i, i + 1, "unknown start of token: " + describe_char(b));
    }
    // From here the character is outside ASCII. Whitespace such as 0x2028 has to be tested by its
    // decoded value, because the switch above sees only single bytes.
    Decoded d = decode(s_, i);
    if (d.length == 0) return fail(i, i + 1, "stream did not contain valid UTF-8");
    if (is_whitespace(d.c)) {
        joinable_punct_ = kNone;
        i += d.length;
        return true;
    }
    if (is_xid_start_non_ascii(d.c)) return identifier(i);
    return fail(i, i + d.length, "unknown start of token: " + describe_char(d.c));
}

bool Lexer::line_comment(size_t& i) {
    size_t begin = i;
    // The line break is not part of the comment; the main loop reads it next as whitespace.
    size_t end = s_.find('\n', i);
    if (end == std::string_view::npos) end = s_.size();
    i = end;
    joinable_punct_ = kNone;
    // Three slashes make a doc comment and four make a plain one. A bare `///` at the end of a
    // line still counts, with empty text.
    bool outer = begin + 2 < end && s_[begin + 2] == '/' &&
                 !(begin + 3 < end && s_[begin + 3] == '/');
    bool inner = begin + 2 < end && s_[begin + 2] == '!';
    if (!outer && !inner) return true;
    std::string_view text = s_.substr(begin + 3, end - begin - 3);
    // lex has already dropped the CR of each CR LF pair, so one found here counts as bare.
    if (text.find('\r') != std::string_view::npos) {
        size_t at_cr = begin + 3 + text.find('\r');
        return fail(at_cr, at_cr + 1, "bare CR not allowed in doc-comment");
    }
    doc_comment(begin, end, text, inner);
    return true;
}

bool Lexer::block_comment(size_t& i) {
    size_t begin = i;
    // `/**` starts an outer doc comment unless `/**/` or `/***`; `/*!` an
    // inner one.
    bool outer = begin + 2 < s_.size() && s_[begin + 2] == '*' &&
                 !(begin + 3 < s_.size() && (s_[begin + 3] == '*' || s_[begin + 3] == '/'));
    bool inner = begin + 2 < s_.size() && s_[begin + 2] == '!';
    size_t depth = 1;
    size_t k = begin + 2;
    while (depth > 0) {
        // Both markers are two bytes long, so with fewer than two bytes left the comment can no
        // longer be closed.
        if (k + 1 >= s_.size()) return fail(begin, begin + 2, "unterminated block comment");
        if (s_[k] == '/' && s_[k + 1] == '*') {
            ++depth;
            k += 2;
        } else if (s_[k] == '*' && s_[k + 1] == '/') {
            --depth;
            k += 2;
        } else {
            ++k;
        }
    }
    i = k;
    joinable_punct_ = kNone;
    if (!outer && !inner) return true;
    std::string_view text = s_.substr(begin + 3, k - begin - 5);
    if (text.find('\r') != std::string_view::npos) {
        size_t at_cr = begin + 3 + text.find('\r');
        return fail(at_cr, at_cr + 1, "bare CR not allowed in block doc-comment");
    }
    doc_comment(begin, k, text, inner);
    return true;
}

// `#[doc = "text"]` (with `!` after `#` for an inner comment), every token
// carrying the comment's span, all punctuation alone.
void Lexer::doc_comment(size_t begin, size_t end, std::string_view text, bool inner) {
    Span whole = span(begin, end);
    // Pushed directly on `out_` rather than through push_punct, so that neither this `#` nor a
    // punctuation token before it is made joint.
    out_.push_punct('#', Spacing::Alone, whole);
    if (inner) out_.push_punct('!', Spacing::Alone, whole);
    // Both ends are known already, so the group gets its whole span at once, unlike one made by
    // open.
    size_t open = out_.open_group(Delimiter::Bracket, whole, whole);
    out_.push_ident("doc", whole);
    out_.push_punct('=', Spacing::Alone, whole);
    out_.push_literal(quote_doc(text), whole);
    out_.close_group(open, whole);
    joinable_punct_ = kNone;
}

bool Lexer::identifier(size_t& i) {
    size_t begin = i;
    auto b = static_cast<unsigned char>(s_[i]);
    char32_t c1 = at(i + 1);
    if (b == 'r') {
        // A name after `r#` means a raw identifier. Anything else there, such as the quote in
        // `r#"` or the second hash in `r##"`, goes to raw_string, which also reports malformed
        // forms like `r#1`.
        if (c1 == '#' && is_id_start(at(i + 2))) return raw_identifier(i);
        if (c1 == '#' || c1 == '"') return raw_string(begin, i, LiteralMode::RawStr);
    } else if (b == 'b' || b == 'c') {
        if (b == 'b' && c1 == '\'') {
            i += 2;
            return char_literal(begin, i, i, LiteralMode::Byte);
        }
        if (c1 == '"') {
            i += 2;
            return quoted_string(begin, i, b == 'b' ? LiteralMode::ByteStr : LiteralMode::CStr);
        }
        if (c1 == 'r' && (at(i + 2) == '"' || at(i + 2) == '#')) {
            // Steps over the `b` or `c`, because raw_string expects `i` at the `r`; `begin` still
            // covers the prefix.
            ++i;
            return raw_string(begin, i, b == 'b' ? LiteralMode::RawByteStr : LiteralMode::RawCStr);
        }
    }
    // The first character is taken untested, since lex_token has already found it to be an
    // identifier start.
    i = eat_id_continue(i + width(i));
    char32_t next = at(i);
    // A word that touches a quote or a hash would be a literal prefix, and the known ones were
    // handled above. So `foo"x"` is refused instead of being split into an identifier and a
    // string.
    if (next == '#' || next == '"' || next == '\'') {
        return fail(begin, i, "prefix `" + std::string(s_.substr(begin, i - begin)) + "` is unknown");
    }
    joinable_punct_ = kNone;
    push_ident(s_.substr(begin, i - begin), span(begin, i), false);
    return true;
}

bool Lexer::raw_identifier(size_t& i) {
    size_t begin = i;
    size_t name = i + 2;
    i = eat_id_continue(name + width(name));
    // The token's text leaves out the `r#`, which the raw flag records instead, while the span
    // covers it.
    std::string_view text = s_.substr(name, i - name);
    if (is_reserved_raw_name(text)) {
        return fail(begin, i, "`" + std::string(text) + "` cannot be a raw identifier");
    }
    joinable_punct_ = kNone;
    push_ident(text, span(begin, i), true);
    return true;
}

// Digits with `_` of the given kind; returns whether any digit was seen.
static bool eat_digits(std::string_view s, size_t& i, bool hex) {
    // Underscores are consumed but do not count as digits, so `0x_` and an exponent of just `_`
    // are reported as empty.
    bool any = false;
    while (i < s.size()) {
        char c = s[i];
        if (c == '_') {
            ++i;
        } else if (hex ? is_hex_digit(static_cast<unsigned char>(c))
                       : is_digit(static_cast<unsigned char>(c))) {
            any = true;
            ++i;
        } else {
            break;
        }
    }
    return any;
}

bool Lexer::number(size_t& i) {
    size_t begin = i;
    int base = 10;
    bool is_float = false;
    bool empty_exponent = false;
    ++i;
    if (s_[begin] == '0' && i < s_.size()) {
        char c = s_[i];
        if (c == 'b' || c == 'o' || c == 'x') {
            base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
            ++i;
            // For bases 2 and 8 every decimal digit is accepted at this point; those out of range
            // are reported further down with their exact position.
            if (!eat_digits(s_, i, base == 16)) {
                // The suffix is taken too, so that the error covers the whole word.
                i = eat_suffix(i);
                return fail(begin, i, "no valid digits found for number");
            }
        } else {
            eat_digits(s_, i, false);
        }
    } else {
        eat_digits(s_, i, false);
    }
    // Remembered before the fraction, exponent and suffix are read, so that the digit check for
    // bases 2 and 8 looks only at the digits.
    size_t digits_end = i;
    char32_t c = at(i);
    // The dot belongs to the number only when neither a second dot nor an identifier follows. `1.`
    // and `1.5` are floats, while `1..2` leaves a range and `1.max(2)` a method call to be lexed
    // as separate tokens.
    if (c == '.' && at(i + 1) != '.' && !is_id_start(at(i + 1))) {
        is_float = true;
        ++i;
        // An exponent after the dot needs a fraction digit first, as in `1.5e3`.
        if (is_digit(at(i))) {
            eat_digits(s_, i, false);
            if (at(i) == 'e' || at(i) == 'E') {
                ++i;
                if (at(i) == '+' || at(i) == '-') ++i;
                empty_exponent = !eat_digits(s_, i, false);
            }
        }
    } else if ((c == 'e' || c == 'E') && base != 16) {
        is_float = true;
        ++i;
        if (at(i) == '+' || at(i) == '-') ++i;
        empty_exponent = !eat_digits(s_, i, false);
    }
    i = eat_suffix(i);
    // Reported only after the suffix has been read, so the span reaches to the end of the word.
    if (empty_exponent) return fail(begin, i, "expected at least one digit in exponent");
    if (is_float && base != 10) {
        return fail(begin, i, base == 16 ? "hexadecimal float literal is not supported"
                              : base == 8 ? "octal float literal is not supported"
                                          : "binary float literal is not supported");
    }
    if (base == 2 || base == 8) {
        // Starts behind the two-character base prefix. In `0b12` the digit 2 is not below the base
        // 2, so the error points at that one character.
        for (size_t k = begin + 2; k < digits_end; ++k) {
            if (s_[k] != '_' && s_[k] - '0' >= base) {
                return fail(k, k + 1, std::string("invalid digit for a base ") +
                                          (base == 2 ? "2" : "8") + " literal");
            }
        }
    }
    push_literal(begin, i);
    return true;
}

// `'` starts a character literal or a lifetime: `'a'` and `'\n'` are
// characters, `'a` and `'static` lifetimes (a joint `'` and an identifier).
bool Lexer::quote(size_t& i) {
    size_t begin = i;
    char32_t first = at(i + 1);
    // Looks one character past the first for a closing quote: `'a'` has one and is a character,
    // `'static` has none and is a lifetime. Digits are let through so that `'1x` gets the error
    // about lifetimes rather than one about an unterminated character.
    bool can_be_lifetime = at(i + 1 + width(i + 1)) != '\'' &&
                           (is_id_start(first) || is_digit(first));
    if (!can_be_lifetime) {
        ++i;
        return char_literal(begin, i, i, LiteralMode::Char);
    }
    size_t name = i + 1;
    bool raw = false;
    // A raw lifetime, `'r#name`: the name starts three characters after the quote.
    if (first == 'r' && at(i + 2) == '#' && is_id_start(at(i + 3))) {
        raw = true;
        name = i + 3;
    }
    size_t end = eat_id_continue(name + width(name));
    if (!raw && at(end) == '\'') {
        // `'ab'`: the compiler reads a character literal and refuses it.
        return fail(begin, end + 1, "character literal may only contain one codepoint");
    }
    std::string_view text = s_.substr(name, end - name);
    if (is_digit(first)) return fail(begin, end, "lifetimes cannot start with a number");
    if (raw && is_reserved_raw_name(text)) {
        return fail(begin, end, "`" + std::string(text) + "` cannot be a raw lifetime");
    }
    // A lifetime directly followed by a hash, such as `'a#`, is refused as an unknown prefix.
    if (!raw && at(end) == '#') {
        return fail(begin, end, "prefix `" + std::string(s_.substr(begin, end - begin)) + "` is unknown");
    }
    joinable_punct_ = kNone;
    // Pushed directly on `out_`, so the `&` in `&'a` stays Alone although the quote touches it.
    // The quote itself is always Joint, which is what ties it to the identifier after it.
    out_.push_punct('\'', Spacing::Joint, span(begin, begin + 1));
    push_ident(text, span(begin + 1, end), raw);
    i = end;
    return true;
}

// The body of a character or byte literal from `body` (just after the
// opening quote) to the closing quote, then a suffix. Where the literal
// ends follows the compiler: a `/` or a line break not just before a quote
// ends the search, so a stray quote does not swallow the rest of the file.
bool Lexer::char_literal(size_t begin, size_t& i, size_t body, LiteralMode mode) {
    const char* what = mode == LiteralMode::Byte ? "byte constant" : "character literal";
    size_t k = body;
    bool terminated = false;
    // One character right before a quote is accepted whatever it is. This lets `'/'` through,
    // whose slash would end the loop below, and leaves `'''` for check_body to refuse. A backslash
    // is excluded because in `'\''` the quote after it is part of the body.
    if (at(k + width(k)) == '\'' && at(k) != '\\' && k < s_.size()) {
        k += width(k);
        terminated = true;
    } else {
        while (k < s_.size()) {
            char32_t c = at(k);
            if (c == '\'') {
                terminated = true;
                break;
            }
            if (c == '/') break;
            if (c == '\n' && at(k + 1) != '\'') break;
            // Skips the backslash so that the next step passes over the escaped character, and an
            // escaped quote does not end the literal.
            if (c == '\\') ++k;
            k += width(k);
        }
    }
    if (!terminated) return fail(begin, begin + 1, std::string("unterminated ") + what);
    if (k == body) return fail(begin, k + 1, std::string("empty ") + what);
    // The end is found first and the content judged afterwards, so an error in the body can be
    // reported at its own place.
    if (!check_body(body, k, mode)) return false;
    return finish_literal(begin, k + 1, i);
}

bool Lexer::quoted_string(size_t begin, size_t& i, LiteralMode mode) {
    size_t k = i;
    while (true) {
        if (k >= s_.size()) {
            return fail(begin, begin + 1,
                        mode == LiteralMode::ByteStr ? "unterminated double quote byte string"
                        : mode == LiteralMode::CStr  ? "unterminated double quote c string"
                                                     : "unterminated double quote string");
        }
        char c = s_[k];
        if (c == '"') break;
        if (c == '\\') {
            // Passes the escaped byte unseen, so `\"` does not end the string. This can move `k`
            // past the end of the text, which the test at the top of the loop catches. Going byte
            // by byte works because no byte inside a multi-byte UTF-8 sequence equals a quote or a
            // backslash.
            k += 2;
            continue;
        }
        ++k;
    }
    if (!check_body(i, k, mode)) return false;
    return finish_literal(begin, k + 1, i);
}

// r"..." or r#"..."# with any number (up to 255) of hashes; `i` is at the `r`.
bool Lexer::raw_string(size_t begin, size_t& i, LiteralMode mode) {
    size_t k = i + 1;
    size_t hashes = 0;
    while (k < s_.size() && s_[k] == '#') {
        ++hashes;
        ++k;
    }
    if (k >= s_.size() || s_[k] != '"') {
        return fail(begin, k, "found invalid character; only `#` is allowed in raw string delimitation");
    }
    if (hashes > 255) {
        return fail(begin, k, "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
    }
    ++k;
    size_t body = k;
    size_t body_end;
    while (true) {
        // Backslashes mean nothing in a raw string, so only quotes need a look. In `r#"a"b"#` the
        // quote after `a` has no hash behind it and is passed over; the next has one and ends the
        // body `a"b`.
        size_t quote = s_.find('"', k);
        if (quote == std::string_view::npos) return fail(begin, begin + 1, "unterminated raw string");
        size_t n = 0;
        while (n < hashes && quote + 1 + n < s_.size() && s_[quote + 1 + n] == '#') ++n;
        if (n == hashes) {
            body_end = quote;
            // Just past the closing hashes, where a suffix may start. Hashes beyond the expected
            // number stay in the text for the next token.
            k = quote + 1 + hashes;
            break;
        }
        k = quote + 1;
    }
    if (!check_body(body, body_end, mode)) return false;
    return finish_literal(begin, k, i);
}

// What the compiler checks inside a literal: its escapes, bare CRs, the
// ASCII-only bytes of byte literals and the single character of a char.
bool Lexer::check_body(size_t begin, size_t end, LiteralMode mode) {
    // These flags are the only place where the modes are told apart for content. `raw` turns off
    // escapes, `bytes` demands ASCII, `single` demands exactly one character and `c_string`
    // forbids NUL in any spelling.
    bool raw = mode == LiteralMode::RawStr || mode == LiteralMode::RawByteStr ||
               mode == LiteralMode::RawCStr;
    bool bytes = mode == LiteralMode::Byte || mode == LiteralMode::ByteStr ||
                 mode == LiteralMode::RawByteStr;
    bool single = mode == LiteralMode::Char || mode == LiteralMode::Byte;
    bool c_string = mode == LiteralMode::CStr || mode == LiteralMode::RawCStr;
    // Counts characters, not bytes: the loop adds one per round, and a whole escape takes one
    // round.
    size_t count = 0;
    for (size_t k = begin; k < end; ++count) {
        char32_t c = at(k);
        size_t w = width(k);
        // Comes before the general CR test so that character literals get their own message.
        if (single && (c == '\n' || c == '\r' || c == '\t' || c == '\'')) {
            return fail(k, k + 1, c == '\r'   ? "character constant must be escaped: `\\r`"
                                 : c == '\n' ? "character constant must be escaped: `\\n`"
                                 : c == '\t' ? "character constant must be escaped: `\\t`"
                                             : "character constant must be escaped: `'`");
        }
        if (c == '\r') {
            return fail(k, k + 1, raw ? "bare CR not allowed in raw string"
                                      : "bare CR not allowed in string, use `\\r` instead");
        }
        if (bytes && c >= 0x80) {
            return fail(k, k + w, single ? "non-ASCII character in byte literal"
                                  : raw  ? "non-ASCII character in raw byte string literal"
                                         : "non-ASCII character in byte string literal");
        }
        if (c_string && c == 0) {
            return fail(k, k + 1, "null characters in C string literals are not supported");
        }
        if (raw || c != '\\') {
            k += w;
            continue;
        }
        // Kept as the start of the error range, while `k` moves past the backslash and the
        // character after it.
        size_t escape = k;
        char32_t e = at(k + 1);
        k += 2;
        switch (e) {
            case 'n': case 'r': case 't': case '\\': case '\'': case '"':
                break;
            case '0':
                if (c_string) {
                    return fail(escape, k, "null characters in C string literals are not supported");
                }
                break;
            case 'x': {
                // Reading beyond the body is harmless to the result: in `"\x4"` the second read
                // finds the closing quote, which is no hex digit.
                if (!is_hex_digit(at(k)) || !is_hex_digit(at(k + 1))) {
                    return fail(escape, k, "numeric character escape is too short");
                }
                auto hex = [](char32_t h) -> int {
                    // Setting bit 0x20 folds upper case to lower: `F` becomes `f`, and `f` - `a` +
                    // 10 is 15.
                    return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10;
                };
                int value = hex(at(k)) * 16 + hex(at(k + 1));
                k += 2;
                // `\x7F` is 7 * 16 + 15 = 127 and passes everywhere. Higher values stand for raw
                // bytes, which only byte and C strings may hold.
                if (value > 0x7F && !bytes && !c_string) {
                    return fail(escape, k, "out of range hex escape");
                }
                if (value == 0 && c_string) {
                    return fail(escape, k, "null characters in C string literals are not supported");
                }
                break;
            }
            case 'u': {
                if (at(k) != '{') return fail(escape, k, "incorrect unicode escape sequence");
                ++k;
                uint32_t value = 0;
                int digits = 0;
                while (at(k) != '}') {
                    char32_t h = at(k);
                    // Without a closing brace the loop would run on into the text after the
                    // literal, so it stops at the end of the body.
                    if (k >= end) return fail(escape, k, "unterminated unicode escape");
                    if (h == '_') {
                        if (digits == 0) return fail(escape, k + 1, "invalid start of unicode escape: `_`");
                        ++k;
                        continue;
                    }
                    if (!is_hex_digit(h)) return fail(escape, k, "invalid unicode character escape");
                    // Six digits keep the value at or below 0xFFFFFF, so the 32-bit sum cannot
                    // overflow before the range test.
                    if (++digits > 6) return fail(escape, k, "overlong unicode escape");
                    value = value * 16 + static_cast<uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++k;
                }
                ++k;
                if (digits == 0) return fail(escape, k, "empty unicode escape");
                // Tested only after the escape has been read, so that the error covers all of it.
                if (bytes) return fail(escape, k, "unicode escape in byte string");
                if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                    return fail(escape, k, "invalid unicode character escape");
                }
                if (value == 0 && c_string) {
                    return fail(escape, k, "null characters in C string literals are not supported");
                }
                break;
            }
            case '\n':
                if (single) return fail(escape, k, "unknown character escape: `\\n`");
                // A line continuation skips the whitespace that follows.
                while (k < end && (s_[k] == ' ' || s_[k] == '\t' || s_[k] == '\n' || s_[k] == '\r')) ++k;
                --count;
                break;
            default:
                return fail(escape, k, "unknown character escape: `" +
                                           std::string(s_.substr(escape + 1, k - escape - 1)) + "`");
        }
    }
    // `'é'` passes as one character despite its two bytes, while a letter followed by a separate
    // combining accent counts as two and fails.
    if (single && count != 1) {
        return fail(begin, end, "character literal may only contain one codepoint");
    }
    return true;
}

bool Lexer::open(size_t& i, Delimiter d) {
    joinable_punct_ = kNone;
    // The whole span is left empty because the end is not known yet; close fills it in through the
    // index saved here.
    size_t index = out_.open_group(d, span(i, i + 1), Span{});
    groups_.push_back(OpenGroup{index, i});
    ++i;
    return true;
}

bool Lexer::close(size_t& i, Delimiter d) {
    static const char* kNames[] = {")", "]", "}"};
    // Indexed by the numeric value of the Delimiter, so the table must keep the order of the enum:
    // parenthesis, bracket, brace.
    const char* name = kNames[static_cast<int>(d)];
    if (groups_.empty()) {
        return fail(i, i + 1, std::string("unexpected closing delimiter: `") + name + "`");
    }
    OpenGroup g = groups_.back();
    // Only the innermost group may be closed, so `([)` fails at the `)`.
    if (out_[g.index].delimiter != d) {
        return fail(i, i + 1, std::string("mismatched closing delimiter: `") + name + "`");
    }
    groups_.pop_back();
    joinable_punct_ = kNone;
    // Reaches from the opening delimiter through the closing one, whereas the span passed to
    // close_group covers just the closing character.
    out_.mutable_token(g.index).whole_span = span(g.offset, i + 1);
    out_.close_group(g.index, span(i, i + 1));
    ++i;
    return true;
}

// Whitespace, non-doc comments, and whether what follows is `[`: a `#!`
// at the start is a shebang line unless it begins an inner attribute.
bool starts_inner_attribute(std::string_view s, size_t i) {
    while (i < s.size()) {
        Decoded d = decode(s, i);
        if (d.length != 0 && is_whitespace(d.c)) {
            i += d.length;
        } else if (s.compare(i, 2, "//") == 0) {
            bool doc = (i + 2 < s.size() && s[i + 2] == '!') ||
                       (i + 2 < s.size() && s[i + 2] == '/' && !(i + 3 < s.size() && s[i + 3] == '/'));
            // A doc comment yields tokens of its own, so the next token is not `[` and the line
            // counts as a shebang.
            if (doc) return false;
            size_t end = s.find('\n', i);
            if (end == std::string_view::npos) return false;
            // Left at the line break, which the whitespace branch takes in the next round.
            i = end;
        } else if (s.compare(i, 2, "/*") == 0) {
            bool doc = (i + 2 < s.size() && s[i + 2] == '!') ||
                       (i + 2 < s.size() && s[i + 2] == '*' &&
                        !(i + 3 < s.size() && (s[i + 3] == '*' || s[i + 3] == '/')));
            if (doc) return false;
            size_t depth = 1;
            size_t k = i + 2;
            while (depth > 0) {
                if (k + 1 >= s.size()) return false;
                if (s[k] == '/' && s[k + 1] == '*') { ++depth; k += 2; }
                else if (s[k] == '*' && s[k + 1] == '/') { --depth; k += 2; }
                else ++k;
            }
            i = k;
        } else {
            // The first character that is neither whitespace nor comment decides: `#! [` begins an
            // attribute, while `#!/usr/bin/env` stops at the slash and is a shebang.
            return s[i] == '[';
        }
    }
    return false;
}

// Lines and columns start at 1, and columns count characters, because continuation bytes are
// skipped. In `é=x` the `x` is at offset 3 but in column 3, not 4. Each call walks from the start
// of the text, and lex makes such calls only for an error.
void locate_offset(std::string_view s, size_t offset, uint32_t& line, uint32_t& column) {
    line = 1;
    column = 1;
    for (size_t i = 0; i < offset && i < s.size(); ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b == '\n') {
            ++line;
            column = 1;
        } else if ((b & 0xC0) != 0x80) {
            ++column;
        }
    }
}

}  // namespace

Result<TokenStream> lex(std::string_view source, SourceMap& source_map, uint32_t file) {
    try {
        // Like the compiler: drop a byte order mark and read CR LF as LF.
        if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
        // Declared outside the branch because `source` may point into it until the function
        // returns, the Lexer's view included.
        std::string normalized;
        if (source.find("\r\n") != std::string_view::npos) {
            normalized.reserve(source.size());
            for (size_t i = 0; i < source.size(); ++i) {
                // Drops a CR only when an LF follows. A lone CR is kept for the lexer, which takes
                // it as whitespace between tokens and refuses it in doc comments and literals.
                if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
                normalized.push_back(source[i]);
            }
            source = normalized;
        }
        // At most 2147483647 bytes pass, so every offset, including the one past the end, fits in
        // 32 bits.
        if (source.size() > UINT32_MAX / 2) {
            return Diagnostic::at(Span{}, "source file is too large to lex");
        }
        // Like the compiler, take only UTF-8 text, so that no token carries
        // a broken sequence.
        for (size_t i = 0; i < source.size();) {
            auto b = static_cast<unsigned char>(source[i]);
            if (b < 0x80) {
                ++i;
                continue;
            }
            size_t n = decode(source, i).length;
            if (n == 0) {
                SpanInfo info;
                info.file = file;
                locate_offset(source, i, info.line, info.column);
                // The range ends one byte on, since a malformed sequence has no length of its own.
                locate_offset(source, i + 1, info.end_line, info.end_column);
                return Diagnostic::at(source_map.add(info), "stream did not contain valid UTF-8");
            }
            i += n;
        }
        size_t start = 0;
        if (source.substr(0, 2) == "#!" && !starts_inner_attribute(source, 2)) {
            // Lexing starts at the line break rather than behind it, and offsets still count from
            // the start of the text, so positions stay right. With no line break the whole text is
            // the shebang and the stream comes out empty.
            start = source.find('\n');
            if (start == std::string_view::npos) start = source.size();
        }
        // The text is registered in its normalized form, the same one the Lexer reads, so the
        // offsets in its spans match it.
        Lexer lexer(source, source_map, source_map.add_text(file, source));
        if (!lexer.run(start)) {
            const LexError& e = lexer.error();
            // Placed by a fresh walk, since the error may lie before the
            // last token located.
            SpanInfo info;
            info.file = file;
            locate_offset(source, e.begin, info.line, info.column);
            locate_offset(source, e.end, info.end_line, info.end_column);
            return Diagnostic::at(source_map.add(info), e.message);
        }
        // stream() returns a reference, so without the move the whole stream would be copied.
        return std::move(lexer.stream());
    } catch (const std::exception&) {
        // Any standard exception, such as std::bad_alloc from a growing buffer, becomes a
        // diagnostic here and does not reach the caller.
        return Diagnostic::at(Span{}, "source file is too large to lex");
    }
}

}  // namespace tf
