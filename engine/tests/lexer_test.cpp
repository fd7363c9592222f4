/*
 * Lexes short Rust texts and compares the tokens, spans or diagnostics with values written out by
 * hand, then tries very deep, very large and cut-off input. In each run a SourceMap registers a
 * file name, lex fills it, and the result holds either a token stream or an error. Spans are
 * looked up in the map that was passed to that lex call, so the map has to outlive the checks.
 * Many expectations compare the output of to_dump or to_text, so a change to those printers fails
 * here as well as a change to the lexer.
 */
#include "tool_support/lexer.h"

#include <gtest/gtest.h>

#include <string>

#include "tool_support/text_printer.h"

namespace tf {
namespace {

// The dump on one line, tokens separated by " | ".
std::string dump_line(const TokenStream& stream) {
    // to_dump ends each token with a newline and escapes newlines inside literals, so replacing
    // newlines splits between tokens and never within one.
    std::string d = to_dump(stream);
    std::string out;
    for (char c : d) {
        if (c == '\n') out += " | ";
        else out.push_back(c);
    }
    // Drops the separator left by the last newline: "Ident a\nIdent b\n" becomes "Ident a | Ident
    // b". The size test keeps an empty dump from underflowing.
    if (out.size() >= 3) out.resize(out.size() - 3);
    return out;
}

// A failure is returned as text too, so a case that unexpectedly fails to lex shows its message in
// the comparison instead of reading a result that isn't there.
std::string lex_dump(std::string_view source) {
    SourceMap map;
    auto result = lex(source, map, map.add_file("t.rs"));
    if (!result.ok()) return "error: " + result.error().message;
    return dump_line(*result);
}

// Every expectation here was checked against the compiler's own
// `TokenStream::from_str`.
TEST(Lexer, TokensAsTheCompilerSplitsThem) {
    // The dump doubles backslashes and C++ doubles them again, so one backslash in the Rust source
    // is written as two in source and as four in dump.
    struct Case {
        const char* source;
        const char* dump;
    };
    // Joint means that another punctuation character follows at once: in `a::b` the first colon is
    // Joint, and the second is Alone because an identifier follows. Some strings are written in
    // two pieces, as in "\xB7" "b", because a hex escape would otherwise take the b as one more
    // digit.
    const Case cases[] = {
        // Multi-character operators are joint punctuation; a space, a
        // comment, a group or any non-punctuation token ends the run.
        {"a::b", "Ident a | Punct : Joint | Punct : Alone | Ident b"},
        {"x->y=>z", "Ident x | Punct - Joint | Punct > Alone | Ident y | Punct = Joint | Punct > Alone | Ident z"},
        {"a..=b", "Ident a | Punct . Joint | Punct . Joint | Punct = Alone | Ident b"},
        {"a<<=b", "Ident a | Punct < Joint | Punct < Joint | Punct = Alone | Ident b"},
        {"&&&x", "Punct & Joint | Punct & Joint | Punct & Alone | Ident x"},
        {"+ +", "Punct + Alone | Punct + Alone"},
        {"+/* c */+", "Punct + Alone | Punct + Alone"},
        {"+// c\n+", "Punct + Alone | Punct + Alone"},
        {"#(x)", "Punct # Alone | Open ( | Ident x | Close )"},
        {"(,)", "Open ( | Punct , Alone | Close )"},
        {"a?;", "Ident a | Punct ? Joint | Punct ; Alone"},
        {"$x @ ~y", "Punct $ Alone | Ident x | Punct @ Alone | Punct ~ Alone | Ident y"},
        {"x #![a]", "Ident x | Punct # Joint | Punct ! Alone | Open [ | Ident a | Close ]"},
        // Lifetimes are a joint quote and an identifier; nothing joins onto
        // them from the left.
        {"<'a>", "Punct < Alone | Punct ' Joint | Ident a | Punct > Alone"},
        {"&'static", "Punct & Alone | Punct ' Joint | Ident static"},
        {"'_", "Punct ' Joint | Ident _"},
        {"'r#a", "Punct ' Joint | Ident r#a"},
        {"'a: loop", "Punct ' Joint | Ident a | Punct : Alone | Ident loop"},
        // Characters against lifetimes.
        {"'a'", "Literal 'a'"},
        {"'\\''", "Literal '\\\\''"},
        {"'\\u{1F600}'", "Literal '\\\\u{1F600}'"},
        {"'\xC3\xA9'", "Literal '\xC3\xA9'"},
        {"'a'suffix", "Literal 'a'suffix"},
        {"b'x' b'\\''", "Literal b'x' | Literal b'\\\\''"},
        // Identifiers, raw ones, keywords.
        {"r#type fn _x \xC3\xA9t\xC3\xA9", "Ident r#type | Ident fn | Ident _x | Ident \xC3\xA9t\xC3\xA9"},
        {"r#a\"x\"", "Ident r#a | Literal \"x\""},
        // Beyond ASCII: U+00B7 may continue an identifier but not start one;
        // U+105C0 is from a recent Unicode version.
        {"a\xC2\xB7" "b \xF0\x90\x97\x80", "Ident a\xC2\xB7" "b | Ident \xF0\x90\x97\x80"},
        // Identifiers and lifetimes come out in normalization form C:
        // composed, marks reordered, Hangul jamo joined; compatibility
        // characters (the ligature) stay.
        {"e\xCC\x81 'e\xCC\x81 r#e\xCC\x81", "Ident \xC3\xA9 | Punct ' Joint | Ident \xC3\xA9 | Ident r#\xC3\xA9"},
        {"A\xCC\x8A\xCC\xA3 \xEF\xAC\x81", "Ident \xE1\xBA\xA0\xCC\x8A | Ident \xEF\xAC\x81"},
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8 \xEA\xB0\x80\xE1\x86\xA8", "Ident \xEA\xB0\x81 | Ident \xEA\xB0\x81"},
        // Numbers.
        {"1.0.0", "Literal 1.0 | Punct . Alone | Literal 0"},
        {"1..2", "Literal 1 | Punct . Joint | Punct . Alone | Literal 2"},
        {"x.0.1", "Ident x | Punct . Alone | Literal 0.1"},
        {"1.foo 1._x 1.e3", "Literal 1 | Punct . Alone | Ident foo | Literal 1 | Punct . Alone | Ident _x | "
                            "Literal 1 | Punct . Alone | Ident e3"},
        {"1. 1.;", "Literal 1. | Literal 1. | Punct ; Alone"},
        {"1e5f32 2.5E-3 0.5e+3_f64 1_000i64", "Literal 1e5f32 | Literal 2.5E-3 | Literal 0.5e+3_f64 | Literal 1_000i64"},
        {"0xFFu8 0o17 0b1010_1010 0x1e", "Literal 0xFFu8 | Literal 0o17 | Literal 0b1010_1010 | Literal 0x1e"},
        // Strings of every kind, kept as written.
        {"\"a\\\"b\" \"x\"suf", "Literal \"a\\\\\"b\" | Literal \"x\"suf"},
        {"r##\"a\"#b\"## r\"\"", "Literal r##\"a\"#b\"## | Literal r\"\""},
        {"r#\"a\"## ", "Literal r#\"a\"# | Punct # Alone"},
        {"b\"\\xff\" br#\"x\"# c\"\\u{1F600}\" cr\"y\"", "Literal b\"\\\\xff\" | Literal br#\"x\"# | Literal c\"\\\\u{1F600}\" | Literal cr\"y\""},
        {"\"a\\\n   b\"", "Literal \"a\\\\\\n   b\""},
        // Doc comments become attributes with an escaped string.
        {"/// a \"q\"", "Punct # Alone | Open [ | Ident doc | Punct = Alone | Literal \" a \\\\\"q\\\\\"\" | Close ]"},
        {"//! in", "Punct # Alone | Punct ! Alone | Open [ | Ident doc | Punct = Alone | Literal \" in\" | Close ]"},
        {"/** b\n */", "Punct # Alone | Open [ | Ident doc | Punct = Alone | Literal \" b\\\\n \" | Close ]"},
        {"/*! c */", "Punct # Alone | Punct ! Alone | Open [ | Ident doc | Punct = Alone | Literal \" c \" | Close ]"},
        {"/*!*/", "Punct # Alone | Punct ! Alone | Open [ | Ident doc | Punct = Alone | Literal \"\" | Close ]"},
        {"///", "Punct # Alone | Open [ | Ident doc | Punct = Alone | Literal \"\" | Close ]"},
        {"/// \t'\\\x01\xC3\xA9\xCC\x81\xE2\x80\x8B",
         "Punct # Alone | Open [ | Ident doc | Punct = Alone | "
         "Literal \" \\\\t\\\\'\\\\\\\\\\\\u{1}\xC3\xA9\\\\u{301}\\\\u{200b}\" | Close ]"},
        {"/** a /* nested */ b */", "Punct # Alone | Open [ | Ident doc | Punct = Alone | Literal \" a /* nested */ b \" | Close ]"},
        {";/// d", "Punct ; Alone | Punct # Alone | Open [ | Ident doc | Punct = Alone | Literal \" d\" | Close ]"},
        // Not doc comments.
        {"//// a\n/***/ /**/ /*** b */ /* /* nested */ */ x", "Ident x"},
        // Whitespace beyond ASCII.
        {"a\xE2\x80\xA8" "b\xC2\x85" "c", "Ident a | Ident b | Ident c"},
        // File start: byte order mark, shebang, CR LF.
        {"\xEF\xBB\xBF" "a", "Ident a"},
        {"#!/bin/run\na", "Ident a"},
        {"#!", ""},
        {"#![x]", "Punct # Joint | Punct ! Alone | Open [ | Ident x | Close ]"},
        {"#! // c\n /* c */ [x]", "Punct # Joint | Punct ! Alone | Open [ | Ident x | Close ]"},
        {"#!/** d */[x]\na", "Ident a"},
        {"\"a\r\nb\"\r\n/// d\r\n", "Literal \"a\\nb\" | Punct # Alone | Open [ | Ident doc | Punct = Alone | Literal \" d\" | Close ]"},
        {"", ""},
    };
    // The source becomes a string_view up to its first NUL, so a case in this table cannot contain
    // a NUL byte.
    for (const Case& c : cases) {
        EXPECT_EQ(lex_dump(c.source), c.dump) << "source: " << c.source;
    }
}

TEST(Lexer, Errors) {
    struct Case {
        const char* source;
        const char* message;
        // Both count from 1, and columns count characters. In the case of é, a space and the euro
        // sign the error is at column 3, although the euro sign starts at the fourth byte.
        uint32_t line, column;
    };
    // The position is part of what is tested, and it depends on the kind of error. Unterminated
    // literals and comments point at their start, so the raw string on the second line gives 2:3.
    // A bad digit points at itself: the 2 of `0b102` is column 5. A mismatched closer is reported
    // at the closer, but in `{ (` followed by `)` the error is at the brace that stays open, 1:1.
    // Invalid UTF-8 is reported at its first bad byte, even inside a comment.
    const Case cases[] = {
        {"a \"abc", "unterminated double quote string", 1, 3},
        {"b\"abc", "unterminated double quote byte string", 1, 1},
        {"x\n  r#\"abc\"", "unterminated raw string", 2, 3},
        {"'", "unterminated character literal", 1, 1},
        {"''", "empty character literal", 1, 1},
        {"'ab'", "character literal may only contain one codepoint", 1, 1},
        {"'\t'", "character constant must be escaped: `\\t`", 1, 2},
        {"\"\\q\"", "unknown character escape: `q`", 1, 2},
        {"\"\\x80\"", "out of range hex escape", 1, 2},
        {"\"\\u{D800}\"", "invalid unicode character escape", 1, 2},
        {"b\"\xC3\xA9\"", "non-ASCII character in byte string literal", 1, 3},
        {"c\"\\0\"", "null characters in C string literals are not supported", 1, 3},
        {"\"a\rb\"", "bare CR not allowed in string, use `\\r` instead", 1, 3},
        {"/// a\rb", "bare CR not allowed in doc-comment", 1, 6},
        {"a\n/* /* */", "unterminated block comment", 2, 1},
        {"fn f() {\n  (\n}", "mismatched closing delimiter: `}`", 3, 1},
        {"a )", "unexpected closing delimiter: `)`", 1, 3},
        {"{ (\n)", "this file contains an unclosed delimiter", 1, 1},
        {"a \\", "unknown start of token: \\u{5c}", 1, 3},
        {"\xC3\xA9 \xE2\x82\xAC", "unknown start of token: \\u{20ac}", 1, 3},
        {"a\xFF", "stream did not contain valid UTF-8", 1, 2},
        {"'\xFF'", "stream did not contain valid UTF-8", 1, 2},
        {"\"ok\" // \xC3\n\"\xE2\x82\"", "stream did not contain valid UTF-8", 1, 9},
        {"a \xC2\xB7", "unknown start of token: \\u{b7}", 1, 3},
        {"1e", "expected at least one digit in exponent", 1, 1},
        {"0x", "no valid digits found for number", 1, 1},
        {"0b102", "invalid digit for a base 2 literal", 1, 5},
        {"0x1.5", "hexadecimal float literal is not supported", 1, 1},
        {"r#self", "`self` cannot be a raw identifier", 1, 1},
        {"'1a", "lifetimes cannot start with a number", 1, 1},
        {"f\"x\"", "prefix `f` is unknown", 1, 1},
        {"x 'a#[y]", "prefix `'a` is unknown", 1, 3},
        {"\"x\"_", "underscore literal suffix is not allowed", 1, 4},
        {"r#\"x\"#_", "underscore literal suffix is not allowed", 1, 7},
        {"r##x", "found invalid character; only `#` is allowed in raw string delimitation", 1, 1},
    };
    for (const Case& c : cases) {
        SourceMap map;
        auto result = lex(c.source, map, map.add_file("t.rs"));
        // Must stop here on success, because the lines below read the error. Stopping also leaves
        // the remaining cases unrun.
        ASSERT_FALSE(result.ok()) << "source: " << c.source;
        EXPECT_EQ(result.error().message, c.message) << "source: " << c.source;
        // The error carries a span, not a position; this map, filled by the same lex call, turns
        // it into file, line and column.
        const SpanInfo& where = map.info(result.error().start);
        EXPECT_EQ(where.line, c.line) << "source: " << c.source;
        EXPECT_EQ(where.column, c.column) << "source: " << c.source;
        EXPECT_EQ(map.file_name(where.file), "t.rs");
    }
}

// Writes start and end as line:column. The end is one past the last character, so a one-letter
// token at the start of a file reads 1:1-1:2.
std::string span_text(const SourceMap& map, Span span) {
    const SpanInfo& i = map.info(span);
    return std::to_string(i.line) + ":" + std::to_string(i.column) + "-" +
           std::to_string(i.end_line) + ":" + std::to_string(i.end_column);
}

TEST(Lexer, Spans) {
    SourceMap map;
    // Columns count characters, not bytes; the BOM and CRs are not seen.
    auto result = lex("\xEF\xBB\xBF" "\xC3\xA9 x::y\r\n  'a (\n\t\"s\nt\" )\n/// d\n", map,
                      map.add_file("t.rs"));
    // The stream is read through a reference into result, so a failed lex has to end the test
    // before that.
    ASSERT_TRUE(result.ok()) << result.error().message;
    const TokenStream& s = *result;
    std::vector<std::string> spans;
    for (size_t i = 0; i < s.size(); ++i) spans.push_back(span_text(map, s[i].span));
    const std::vector<std::string> expected = {
        "1:1-1:2",                          // é
        "1:3-1:4",                          // x
        "1:4-1:5", "1:5-1:6",               // : :
        "1:6-1:7",                          // y
        "2:3-2:4", "2:4-2:5",               // ' a
        "2:6-2:7",                          // (
        "3:2-4:3",                          // "s\nt"
        "4:4-4:5",                          // )
        "5:1-5:6", "5:1-5:6", "5:1-5:6",    // # [ doc
        "5:1-5:6", "5:1-5:6", "5:1-5:6",    // = "d" ]
    };
    EXPECT_EQ(spans, expected);
    // Token 7 is the opening parenthesis. Its span covers that one character, while whole_span
    // reaches from it to just past the closer at 4:4.
    EXPECT_EQ(span_text(map, s[7].whole_span), "2:6-4:5");
    EXPECT_EQ(span_text(map, s[11].whole_span), "5:1-5:6");
    // extent is the distance from an Open to its Close: the parenthesis is token 7 and its closer
    // token 9, with the string between them.
    EXPECT_EQ(s[7].extent, 2u);
}

TEST(Lexer, TextPrinter) {
    struct Case {
        const char* source;
        const char* text;
    };
    // The spaces come from the tokens, not from the source layout. Joint punctuation is printed
    // against what follows, so `::<` stays together while `< T` gets a space. In the last case the
    // comment makes the plus Alone, and it prints as `+ =`, not as `+=`.
    const Case cases[] = {
        {"fn f(a: u8) -> u8 { a }", "fn f (a : u8) -> u8 { a }"},
        {"x::y::<T>()", "x :: y ::< T > ()"},
        {"r#type 'a 'b' {} [1, 2]", "r#type 'a 'b' {} [1 , 2]"},
        {"/// d\nstruct S;", "# [doc = \" d\"] struct S ;"},
        {"a +/* gap */= b", "a + = b"},
    };
    for (const Case& c : cases) {
        SourceMap map;
        auto result = lex(c.source, map, map.add_file("t.rs"));
        ASSERT_TRUE(result.ok()) << c.source;
        EXPECT_EQ(to_text(*result), c.text) << c.source;
    }
    // An invisible group prints its contents only.
    TokenStream s;
    // Built by hand because an invisible group has no spelling in source text. The tokens are a,
    // Open, &, Close, b at indexes 0 to 4.
    s.push_ident("a", Span{});
    size_t open = s.open_group(Delimiter::None, Span{}, Span{});
    s.push_punct('&', Spacing::Joint, Span{});
    s.close_group(open, Span{});
    s.push_ident("b", Span{});
    // The Joint mark works across the end of the group: b is printed right against the &, with
    // nothing shown for the Close between them.
    EXPECT_EQ(to_text(s), "a &b");
    // The range is half open: 1 to 4 takes the Open, the & and the Close, and leaves out b.
    EXPECT_EQ(to_text(s, 1, 4), "&");
    // Unlike the text, the dump does show the invisible group, under the name None.
    EXPECT_EQ(to_dump(s), "Ident a\nOpen None\nPunct & Joint\nClose None\nIdent b\n");
}

// Deep nesting is walked with an explicit stack; the tests run on a 2 MiB
// thread, so recursion would fail here.
TEST(Lexer, DeepNestingAndLargeInput) {
    constexpr size_t kDepth = 100000;
    std::string deep = std::string(kDepth, '(') + "x" + std::string(kDepth, ')');
    SourceMap map;
    auto result = lex(deep, map, map.add_file("deep.rs"));
    ASSERT_TRUE(result.ok());
    // One token per parenthesis plus the x.
    EXPECT_EQ(result->size(), 2 * kDepth + 1);
    // The outermost Open is token 0 and its Close token 200000. The innermost Open, at kDepth - 1,
    // has just the x before its Close, so its extent is 2.
    EXPECT_EQ((*result)[0].extent, 2 * kDepth);
    EXPECT_EQ((*result)[kDepth - 1].extent, 2u);

    auto unclosed = lex(std::string(kDepth, '['), map, 1);
    ASSERT_FALSE(unclosed.ok());
    // With nothing closed, the error points at the innermost bracket still open, the last one, and
    // not at the first.
    EXPECT_EQ(map.info(unclosed.error().start).column, kDepth);

    // About 50 MB of ordinary code.
    const std::string unit =
        "/// Adds.\npub fn add_0(a: &'static u32, b: u32) -> u32 { a.wrapping_add(b) + 0x1F }\n"
        "const S: &str = r#\"raw \"text\"\"#; // trailing comment\n";
    std::string big;
    big.reserve(50u << 20);
    size_t units = 0;
    // Whole units are added until the size reaches 52428800 bytes, so the text never ends inside a
    // token and units gives the exact number of copies.
    while (big.size() < (50u << 20)) {
        big += unit;
        ++units;
    }
    SourceMap big_map;
    auto lexed = lex(big, big_map, big_map.add_file("big.rs"));
    ASSERT_TRUE(lexed.ok()) << lexed.error().message;
    // One copy is lexed by itself to learn its token count, so that the check below needs no
    // number that would change with the text of unit.
    SourceMap one_map;
    auto one = lex(unit, one_map, one_map.add_file("one.rs"));
    ASSERT_TRUE(one.ok());
    // Each copy ends in a newline, so no token can join across two copies, and the total must be
    // an exact multiple. A token lost or split anywhere in the large input breaks the equality.
    EXPECT_EQ(lexed->size(), units * one->size());
    const SpanInfo& last = big_map.info((*lexed)[lexed->size() - 1].span);
    EXPECT_EQ(last.line, 3 * units);
}

// Every prefix of a valid file lexes to tokens or to a diagnostic, never a
// crash, and the same text always gives the same dump.
TEST(Lexer, EveryTruncation) {
    // Packs many token kinds into a short text, so that cuts fall inside strings, escapes,
    // comments, numbers and open groups. It is plain ASCII, so no cut can split a UTF-8 sequence.
    const std::string file =
        "#![doc = \"x\"]\n//! inner\n/** outer */\n#[derive(Debug)]\n"
        "pub(crate) struct S<'a, T: ?Sized> { r#type: &'a T, c: char }\n"
        "fn f() -> Result<(), ()> { let _ = ('\\n', b'\\x7f', \"s\\u{1F600}\", br##\"r\"#\"##,\n"
        "  c\"c\", 1.5e-3f64, 0xFFu8, 'l: loop { break 'l; }); /* a /* b */ */ x >>= 1; Ok(()) }\n";
    SourceMap map;
    auto whole = lex(file, map, map.add_file("t.rs"));
    // The full text must be valid, or the prefixes below would not be prefixes of a valid file.
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    size_t ok = 0;
    // Runs from 0 up to and including the size, so both the empty and the complete text are tried.
    for (size_t n = 0; n <= file.size(); ++n) {
        // Each run gets a map of its own, so the second cannot be affected by what the first
        // recorded.
        SourceMap m1, m2;
        auto a = lex(std::string_view(file).substr(0, n), m1, m1.add_file("t.rs"));
        auto b = lex(std::string_view(file).substr(0, n), m2, m2.add_file("t.rs"));
        // Stops on a difference, because the branch below looks at a alone and then reads the same
        // side of b.
        ASSERT_EQ(a.ok(), b.ok());
        if (a.ok()) {
            ++ok;
            // Tokens are compared by their dump, which holds no spans; positions have their own
            // tests above.
            EXPECT_EQ(to_dump(*a), to_dump(*b));
        } else {
            EXPECT_FALSE(a.error().message.empty());
            EXPECT_EQ(a.error().message, b.error().message);
        }
    }
    EXPECT_GT(ok, 0u);
}

}  // namespace
}  // namespace tf
