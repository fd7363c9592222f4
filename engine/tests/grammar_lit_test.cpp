// String literals: values with escapes resolved, and the diagnostics of the
// one-literal parse that the macro entry uses for its argument.
#include <gtest/gtest.h>

#include "grammar_fixture.h"

namespace tf::syntax {
namespace {

using grammar_test::Fixture;

// Checks the function that turns the source text of a literal into its value. Anything but an
// ordinary or raw string literal gives no value.
TEST(GrammarLit, StringLiteralValues) {
    struct Case {
        const char* text;
        std::optional<std::string> value;
    };
    // The explicit length 15 is needed because the value contains a NUL, at which a plain C string
    // would end. Raw strings keep their backslashes: `r"a\nb"` has four characters and no line
    // break. Byte and C strings, suffixes, characters and numbers are refused.
    const Case cases[] = {
        {R"("avx2")", "avx2"},
        {R"("")", ""},
        {R"("a\nb\rc\td\\e\0f\'g\"h")", std::string("a\nb\rc\td\\e\0f'g\"h", 15)},
        {R"("\x41\x7f")", "A\x7f"},
        {R"("\u{41}\u{e9}\u{20AC}\u{1F600}\u{10_FFFF}")", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"\"a\\\n    \t b\"", "ab"},          // a line continuation skips the indentation
        {"\"a\\\r\n  b\"", "ab"},
        {"\"line\r\nbreak\"", "line\nbreak"},  // CRLF in the source reads as LF
        {R"(r"a\nb")", "a\\nb"},
        {R"(r#"say "hi""#)", "say \"hi\""},
        {R"(r##"a"#b"##)", "a\"#b"},
        {R"("\x80")", std::nullopt},            // above ASCII in a string
        {R"("\u{D800}")", std::nullopt},        // a surrogate
        {R"("\u{110000}")", std::nullopt},
        {R"("\u{}")", std::nullopt},
        {R"("\u{1234567}")", std::nullopt},
        {R"("\q")", std::nullopt},
        {R"(b"x")", std::nullopt},
        {R"(c"x")", std::nullopt},
        {R"(br"x")", std::nullopt},
        {R"("x"suffix)", std::nullopt},
        {R"(r#"x"#suffix)", std::nullopt},
        {R"('a')", std::nullopt},
        {R"(1)", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(string_literal_value(c.text), c.value) << c.text;
}

// Runs the parse that accepts one string literal and nothing after it.
TEST(GrammarLit, SingleLiteralParse) {
    struct Case {
        const char* input;
        const char* result;  // the value, or "MESSAGE @ WHERE"
        const char* at;      // for errors: the text pointed at ("" = call site)
    };
    // `__open` and `__close` mark a group that the parse looks through, also when nested. An empty
    // one after the literal is ignored, but one with `x` in it is an unexpected token, reported at
    // the opening marker.
    const Case cases[] = {
        {R"("avx2")", "avx2", ""},
        {R"(r"a\b")", "a\\b", ""},
        {R"("sse2,avx2")", "sse2,avx2", ""},
        {"__open \"a\" __close", "a", ""},
        {"__open __open \"a\" __close __close", "a", ""},
        {"\"a\" __open __close", "a", ""},
        {"", "unexpected end of input, expected string literal", ""},
        {"avx2", "expected string literal", "avx2"},
        {"true", "expected string literal", "true"},
        {"(\"avx2\")", "expected string literal", "("},
        {"b\"avx2\"", "expected string literal", "b\""},
        {"-1", "expected string literal", "-"},
        {"'a'", "expected string literal", "'a'"},
        {"\"a\", \"b\"", "unexpected token", ","},
        {"\"a\" __open x __close", "unexpected token", "__open"},
        {"__open x __close", "expected string literal", "x"},
        {"__open __open - 1 __close __close", "expected string literal", "-"},
    };
    for (const Case& c : cases) {
        Fixture fx;
        TokenStream stream = fx.lex(c.input);
        auto r = parse_single_lit_str(ParseStream(stream, fx.context()));
        // `result` is the value or the message depending on the row, so a parse that succeeds
        // where an error is expected fails on the comparison here.
        if (r) {
            EXPECT_EQ(r.value().value, c.result) << c.input;
            // The literal comes back as a single token even if the input had groups around it.
            ASSERT_EQ(r.value().token.size(), 1u);
            EXPECT_EQ(r.value().token[0].kind, TokenKind::Literal);
        } else {
            EXPECT_EQ(r.error().message, c.result) << c.input;
            EXPECT_EQ(fx.where(r.error().start), *c.at ? fx.at(c.at) : "1:1") << c.input;
        }
    }
}

// With nothing between the parentheses there is no token to blame, so the error goes to the `)`.
// The same parse on wholly empty input is reported at the call site instead.
TEST(GrammarLit, EndOfInputInsideAGroupPointsAtItsClosingDelimiter) {
    Fixture fx;
    TokenStream stream = fx.lex("(  )");
    ParseStream outer(stream, fx.context());
    // The inner stream covers only the group's contents, yet it still has to know the closing
    // delimiter for the error position.
    auto r = parse_single_lit_str(outer.enter_group());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "unexpected end of input, expected string literal");
    EXPECT_EQ(fx.where(r.error().start), fx.at(")"));
}

}  // namespace
}  // namespace tf::syntax
