// The argument grammar of #[unsafe_target_feature_specialize(...)].
#include "specialize/specialize_args.h"

#include <gtest/gtest.h>

#include "container_fixture.h"

namespace tf {
namespace {

using testing_support::Fixture;

// `"sse2"` for a plain argument, `"avx2" ? nightly` for a conditional one.
std::string dump(const SpecializeArgs& list) {
    std::string out;
    for (const SpecializeArg& arg : list.args) {
        if (!out.empty()) out += " | ";
        out += std::string(arg.lit().token.text(0));
        // A plain argument has a null condition, while a conditional one has a range even when its
        // predicate is empty. The question mark is therefore written before the emptiness check,
        // and conditional("avx2",) reads "avx2" ? with nothing after it.
        if (const TokenRange* predicate = arg.condition()) {
            out += " ?";
            TokenStream tokens;
            // words_of takes a stream, so the predicate's range is first appended to a fresh one.
            append(tokens, *predicate);
            if (!predicate->empty()) out += " " + Fixture::words_of(tokens);
        }
    }
    return out;
}

struct ParseCase {
    const char* args;
    const char* expected;
};

TEST(SpecializeArgs, ParsesPlainAndConditionalArgumentsInOrder) {
    // An empty list is valid, a trailing comma adds no argument, a quoted "conditional" is a plain
    // feature and not the keyword, and repeated literals are both kept.
    const ParseCase cases[] = {
        {"", ""},
        {"\"sse2\", \"avx2\", conditional(\"avx512ifma\", nightly)",
         "\"sse2\" | \"avx2\" | \"avx512ifma\" ? nightly"},
        {"\"sse2\",", "\"sse2\""},
        {"\"conditional\"", "\"conditional\""},
        {"conditional(\"avx2\",)", "\"avx2\" ?"},
        // Everything after the first comma is the predicate, commas included.
        {"conditional(\"avx2\", nightly, all(a, b))", "\"avx2\" ? nightly , all ( a , b )"},
        {"\"avx2\", \"avx2\"", "\"avx2\" | \"avx2\""},
        {"r\"sse2\", conditional(r#\"a\"#, x),", "r\"sse2\" | r#\"a\"# ? x"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.args);
        Fixture fixture;
        // Literals and predicates are read after the parse returns, so the token stream goes
        // through keep instead of being a temporary that ends with this statement.
        Result<SpecializeArgs> parsed =
            parse_specialize_args(fixture.keep(fixture.lex("args", c.args)), fixture.context());
        // An assertion, because the next line dereferences the result. Its failure returns from
        // the test, so the later rows do not run.
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(dump(*parsed), c.expected);
    }
}

TEST(SpecializeArgs, LiteralsAndPredicatesKeepTheirSpans) {
    Fixture fixture;
    const char* text = "\"sse2\", conditional(\"avx512ifma\", nightly)";
    Result<SpecializeArgs> parsed = parse_specialize_args(fixture.keep(fixture.lex("args", text)), fixture.context());
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->args.size(), 2u);
    EXPECT_EQ(parsed->args[0].condition(), nullptr);
    // value is the literal's content without the quotes, unlike the token text that dump prints.
    EXPECT_EQ(parsed->args[0].lit().value, "sse2");
    const SpecializeArg& conditional = parsed->args[1];
    EXPECT_EQ(conditional.lit().value, "avx512ifma");
    // The needle includes the quotes, so the span has to start at the opening quote, column 21 of
    // the argument text.
    EXPECT_EQ(fixture.location(conditional.lit().span()), fixture.at("args", "\"avx512ifma\""));
    ASSERT_NE(conditional.condition(), nullptr);
    // The separating comma and the closing parenthesis are not part of the range, which leaves the
    // single token nightly, at column 35.
    ASSERT_EQ(conditional.condition()->size(), 1u);
    EXPECT_EQ(fixture.location((*conditional.condition())[0].span), fixture.at("args", "nightly"));
}

struct ErrorCase {
    const char* args;
    const char* message;
    const char* needle;  // where the diagnostic sits; nullptr: the call site
    // Counts from 0. In "sse2",, "avx2" the faulty token is the second comma, so that row gives 1.
    size_t nth = 0;
};

TEST(SpecializeArgs, EachMalformedArgumentIsReportedAtItsToken) {
    // When input runs out inside parentheses, the error sits at the closing one; at the top level
    // there is no such token and the call site is used. The last row has two faults, and the
    // missing comma inside conditional is found before the one after it.
    const ErrorCase cases[] = {
        {",", "expected string literal", ","},
        {"\"sse2\",, \"avx2\"", "expected string literal", ",", 1},
        {"\"sse2\" \"avx2\"", "expected `,`", "\"avx2\""},
        {"\"sse2\" (\"avx2\")", "expected `,`", "("},
        {"sse2", "expected string literal", "sse2"},
        {"1", "expected string literal", "1"},
        {"b\"avx2\"", "expected string literal", "b\"avx2\""},
        {"[\"avx2\"]", "expected string literal", "["},
        {"r#conditional(\"avx2\", nightly)", "expected string literal", "r#conditional"},
        {"conditional", "unexpected end of input, expected parentheses", nullptr},
        {"conditional, \"avx2\"", "expected parentheses", ","},
        {"conditional[\"avx2\", nightly]", "expected parentheses", "["},
        {"conditional {\"avx2\", nightly}", "expected parentheses", "{"},
        {"conditional()", "unexpected end of input, expected string literal", ")"},
        {"conditional(nightly, \"avx2\")", "expected string literal", "nightly"},
        // The comma's expectation never takes the end-of-input prefix.
        {"conditional(\"avx2\")", "expected `,`", ")"},
        {"conditional(\"avx2\" nightly)", "expected `,`", "nightly"},
        {"conditional(\"avx2\" (nightly))", "expected `,`", "(", 1},
        {"\"sse2\", conditional(\"avx2\") \"x\"", "expected `,`", ")"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.args);
        Fixture fixture;
        Result<SpecializeArgs> parsed =
            parse_specialize_args(fixture.keep(fixture.lex("args", c.args)), fixture.context());
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message, c.message);
        std::string expected = c.needle ? fixture.at("args", c.needle, c.nth) : fixture.call_site();
        EXPECT_EQ(fixture.location(parsed.error().start), expected);
    }
}

TEST(SpecializeArgs, TheKeywordParsesOnlyThePlainIdentifier) {
    Fixture fixture;
    TokenStream tokens = fixture.lex("args", "conditional r#conditional");
    ParseStream input(tokens, fixture.context());
    Result<kw::conditional> keyword = kw::conditional::parse(input);
    ASSERT_TRUE(keyword.ok());
    EXPECT_EQ(fixture.location(keyword->span), fixture.at("args", "conditional"));
    // The parse above consumed the first word, so the input now stands at r#conditional.
    EXPECT_FALSE(kw::conditional::peek(input));
    Result<kw::conditional> raw = kw::conditional::parse(input);
    ASSERT_FALSE(raw.ok());
    EXPECT_EQ(raw.error().message, "expected `conditional`");
    // Steps past the raw identifier so that the next parse meets the end of the stream, where the
    // message gains the end-of-input prefix.
    input.bump();
    Result<kw::conditional> at_end = kw::conditional::parse(input);
    ASSERT_FALSE(at_end.ok());
    EXPECT_EQ(at_end.error().message, "unexpected end of input, expected `conditional`");
    EXPECT_EQ(kw::conditional::display, "`conditional`");
}

}  // namespace
}  // namespace tf
