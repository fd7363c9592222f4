// The token idioms every layer reads through: the walk of tokens as they
// print, the look through a fragment's invisible group, token equality and
// punctuation. Invisible groups are written `__open ... __close`.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "source_fixture.h"
#include "tokens/printed_tokens.h"
#include "tokens/punctuation.h"
#include "tokens/same_token.h"

namespace tf {
namespace {

using test_support::read_invisible_groups;
using test_support::Source;

TokenStream with_invisible_groups(Source& source, const std::string& text) {
    return read_invisible_groups(source.lex_file(text, "walk.rs"), false);
}

// The token at `c` as one word; a visible group by its opening delimiter.
std::string word_at(const Cursor& c) {
    const Token& t = c.token();
    switch (t.kind) {
        case TokenKind::Punct: return std::string(1, t.punct());
        case TokenKind::Open: return t.delimiter == Delimiter::Parenthesis ? "(" : t.delimiter == Delimiter::Bracket ? "[" : "{";
        case TokenKind::Close: return "<close>";
        default: return std::string(c.text());
    }
}

std::string walked(const TokenStream& s, Depth depth) {
    PrintedTokens walk(Cursor::over(s), depth);
    std::string out;
    Cursor c;
    while (walk.next(c)) out += (out.empty() ? "" : " ") + word_at(c);
    return out;
}

TEST(PrintedTokens, LookThroughInvisibleGroupsAndIntoVisibleOnesOnlyWhenDeep) {
    struct Case {
        const char* source;
        const char* shallow;
        const char* deep;
    } cases[] = {
        {"", "", ""},
        {"a + b", "a + b", "a + b"},
        {"a __open b c __close d", "a b c d", "a b c d"},
        {"__open __open __close __close", "", ""},
        {"__open __open __close x __close", "x", "x"},
        {"a ( b __open c __close ) d", "a ( d", "a ( b c d"},
        {"__open __open x __close [ y { z } ] __close w", "x [ w", "x [ y { z w"},
        {"( ) __open ( __open __close ) __close", "( (", "( ("},
    };
    for (const Case& c : cases) {
        Source source("call.rs");
        TokenStream s = with_invisible_groups(source, c.source);
        EXPECT_EQ(walked(s, Depth::Shallow), c.shallow) << c.source;
        EXPECT_EQ(walked(s, Depth::Deep), c.deep) << c.source;
    }
}

// The walk keeps its own stack: nesting as deep as a stream can hold costs
// no native stack, in either depth.
TEST(PrintedTokens, NestingAsDeepAsAStreamHoldsCostsNoNativeStack) {
    constexpr size_t kDepth = 200000;
    for (Delimiter delimiter : {Delimiter::None, Delimiter::Parenthesis}) {
        TokenStream s;
        std::vector<size_t> opens;
        for (size_t i = 0; i < kDepth; ++i) opens.push_back(s.open_group(delimiter, Span{}, Span{}));
        s.push_ident("x", Span{});
        while (!opens.empty()) {
            s.close_group(opens.back(), Span{});
            opens.pop_back();
        }
        PrintedTokens walk(Cursor::over(s), Depth::Deep);
        size_t steps = 0;
        Cursor c, last;
        while (walk.next(c)) {
            ++steps;
            last = c;
        }
        EXPECT_EQ(steps, delimiter == Delimiter::None ? 1 : kDepth + 1);
        EXPECT_EQ(word_at(last), "x");
    }
}

TEST(LookThroughInvisible, StepsIntoAGroupOnlyWhereItIsTheWholeTree) {
    struct Case {
        const char* source;
        const char* lands_on;  // the shallow walk from where it stops
        bool at_group;         // it stops at an invisible group
    } cases[] = {
        {"x", "x", false},
        {"__open 'a __close", "' a", false},
        {"__open __open 'a __close __close", "' a", false},
        {"__open x __close y", "x y", true},
        {"__open __open x __close y __close", "x y", true},
        {"__open __close", "", false},
    };
    for (const Case& c : cases) {
        Source source("call.rs");
        TokenStream s = with_invisible_groups(source, c.source);
        Cursor at = look_through_invisible(Cursor::over(s));
        EXPECT_EQ(!at.eof() && at.token().is_invisible_group(), c.at_group) << c.source;
        TokenStream rest;
        rest.append(*at.stream, at.pos, at.end);
        EXPECT_EQ(walked(rest, Depth::Shallow), c.lands_on) << c.source;
    }
}

TEST(SameToken, EveryFieldThatPrintsOrNamesATreeCounts) {
    Source source("call.rs");
    const TokenStream original = source.lex_file("a r#b 'c' + ( d ) [ ]", "same.rs");
    // Entries: 0 a, 1 r#b, 2 'c', 3 +, 4 (, 5 d, 6 ), 7 [, 8 ].
    for (size_t i = 0; i < original.size(); ++i) EXPECT_TRUE(same_token(original, i, original, i)) << i;
    const TokenStream copy = original;
    for (size_t i = 0; i < original.size(); ++i) EXPECT_TRUE(same_token(copy, i, original, i)) << i;

    const Span other = original[8].span;
    struct Change {
        const char* name;
        size_t index;
        std::function<void(TokenStream&)> change;
    } changes[] = {
        {"span", 0, [&](TokenStream& s) { s.mutable_token(0).span = other; }},
        {"handle", 0, [](TokenStream& s) { s.mutable_token(0).handle = 7; }},
        {"raw", 1, [](TokenStream& s) { s.mutable_token(1).raw = false; }},
        {"punctuation character", 3, [](TokenStream& s) { s.mutable_token(3).text_offset = '-'; }},
        {"spacing", 3, [](TokenStream& s) { s.mutable_token(3).spacing = Spacing::Joint; }},
        {"delimiter of an open", 4, [](TokenStream& s) { s.mutable_token(4).delimiter = Delimiter::Brace; }},
        {"whole span", 4, [&](TokenStream& s) { s.mutable_token(4).whole_span = other; }},
        {"extent", 7, [](TokenStream& s) { s.mutable_token(7).extent = 2; }},
        {"delimiter of a close", 6, [](TokenStream& s) { s.mutable_token(6).delimiter = Delimiter::Brace; }},
        {"kind", 3, [](TokenStream& s) { s.mutable_token(3).kind = TokenKind::Ident; }},
    };
    for (const Change& c : changes) {
        TokenStream changed = original;
        c.change(changed);
        EXPECT_FALSE(same_token(changed, c.index, original, c.index)) << c.name;
    }

    // Texts: a different name or literal under the same span and handle.
    TokenStream renamed;
    renamed.push_ident("z", original[0].span);
    renamed.push_ident("b", original[1].span, /*raw=*/true);
    renamed.push_literal("'x'", original[2].span);
    EXPECT_FALSE(same_token(renamed, 0, original, 0));
    EXPECT_TRUE(same_token(renamed, 1, original, 1));
    EXPECT_FALSE(same_token(renamed, 2, original, 2));
}

// Lazy tokens are compared without their texts: a stream without a source
// would fail on any fetch.
TEST(SameToken, LazyTokensOfOneHandleAreTheSameWithoutAFetch) {
    TokenStream s;
    s.push_lazy(TokenKind::Ident, Span{1}, 4);
    s.push_lazy(TokenKind::Ident, Span{1}, 4);
    s.push_lazy(TokenKind::Ident, Span{1}, 5);
    s.push_ident("x", Span{1}, false, 4);
    EXPECT_TRUE(same_token(s, 0, s, 1));
    EXPECT_FALSE(same_token(s, 0, s, 2));
    EXPECT_FALSE(same_token(s, 3, s, 0));
}

// A record's value is a whole 32-bit number: one past ASCII is never
// punctuation, even where its low byte is.
TEST(Punctuation, OnlyTheListedAsciiCharacters) {
    for (char c : kPunctChars) {
        EXPECT_TRUE(is_punct_char(static_cast<unsigned char>(c))) << c;
        EXPECT_FALSE(is_punct_char(static_cast<unsigned char>(c) + 0x100u)) << c;
    }
    for (char c : std::string("0aZ_\"\\ `(){}[]\x7f")) EXPECT_FALSE(is_punct_char(static_cast<unsigned char>(c))) << c;
    EXPECT_FALSE(is_punct_char(0));
}

}  // namespace
}  // namespace tf
