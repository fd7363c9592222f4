#include "syntax/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/compile_error.h"

namespace tf {
namespace {

// Tokens as text, with joint punctuation glued to what follows, so a wrong
// spacing shows in the comparison. Invisible groups show as `«...»`.
std::string shape(const TokenStream& s) {
    std::string text;
    for (size_t i = 0; i < s.size(); ++i) {
        const Token& t = s[i];
        switch (t.kind) {
            case TokenKind::Ident:
                if (t.raw) text += "r#";
                text += s.text(i);
                break;
            case TokenKind::Literal: text += s.text(i); break;
            case TokenKind::Punct:
                text += t.punct();
                if (t.spacing == Spacing::Joint) continue;
                break;
            case TokenKind::Open: text += "([{«"[static_cast<int>(t.delimiter)]; break;
            case TokenKind::Close: text += ")]}»"[static_cast<int>(t.delimiter)]; break;
        }
        text += ' ';
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TokenStream idents(std::initializer_list<const char*> names, Span span) {
    TokenStream s;
    for (const char* n : names) s.push_ident(n, span);
    return s;
}

// The numbers only have to differ, so that a token carrying the wrong one of the two spans is
// noticed.
const Span kCall{7};
const Span kUser{42};

TEST(Quote, TemplateTokensAndSpacing) {
    struct Case {
        const char* tmpl;
        const char* shape;
    };
    // Punctuation is joint when another punctuation character follows directly, across operator
    // borders too: in `<Self as T>::f` the `>` and the first colon are joint and the second colon
    // is alone, giving `>:: f`. The quote of a lifetime is joint to its name, as in `'a`.
    const Case cases[] = {
        {"a::b -> c", "a :: b -> c"},
        {"<Self as T>::f", "< Self as T >:: f"},
        {"x: &'a u8", "x : & 'a u8"},
        {"#[inline(always)] fn f() {}", "# [ inline ( always ) ] fn f ( ) { }"},
        {"#![allow(x)]", "#! [ allow ( x ) ]"},
        {"a = \"s\\\"t\" , 1", "a = \"s\\\"t\" , 1"},
        {"x += 1; y ..= 2", "x += 1 ; y ..= 2"},
        {"f::<T>", "f ::< T >"},
        {"", ""},
    };
    for (const Case& c : cases) {
        TokenStream out;
        quote_spanned(out, kCall, c.tmpl);
        EXPECT_EQ(shape(out), c.shape) << c.tmpl;
        for (const Token& t : out.tokens()) {
            EXPECT_EQ(t.span, kCall) << c.tmpl;
            EXPECT_EQ(t.handle, kNoHandle) << c.tmpl;
            if (t.kind == TokenKind::Open) {
                EXPECT_EQ(t.whole_span, kCall) << c.tmpl;
            }
        }
    }
}

TEST(Quote, GroupsAreBalancedWithExtents) {
    TokenStream out;
    quote_spanned(out, kCall, "a { b ( c ) [ ] } d");
    // Stops the test on a mismatch, since the indices below hold only for this exact sequence: `{`
    // is 1, `(` 3, `)` 5, `[` 6, `]` 7 and `}` 8. The empty brackets close at the very next index.
    ASSERT_EQ(shape(out), "a { b ( c ) [ ] } d");
    EXPECT_EQ(out[1].kind, TokenKind::Open);
    EXPECT_EQ(out.close_of(1), 8u);
    EXPECT_EQ(out.close_of(3), 5u);
    EXPECT_EQ(out.close_of(6), 7u);
    EXPECT_EQ(out[8].delimiter, Delimiter::Brace);
}

TEST(Quote, InterpolationKeepsTokensAndTheirSpans) {
    TokenStream name = idents({"my_fn"}, kUser);
    TokenStream empty;
    TokenStream body;
    quote_spanned(body, kUser, "{ x + 1 }");
    // Marks the opening brace with a handle other than `kNoHandle`, to see that interpolation
    // carries it over.
    body.mutable_token(0).handle = 3;

    TokenStream out;
    quote_spanned(out, kCall, "fn #name #nothing () #body",
                  {{"name", name}, {"nothing", empty}, {"body", body}});
    EXPECT_EQ(shape(out), "fn my_fn ( ) { x + 1 }");
    EXPECT_EQ(out[0].span, kCall);
    EXPECT_EQ(out[1].span, kUser);
    EXPECT_EQ(out[2].span, kCall);
    EXPECT_EQ(out[4].span, kUser);
    EXPECT_EQ(out[4].handle, 3u);
    // The body's brace closes at index 4 in its own stream. Placed after four tokens, `fn my_fn (
    // )`, it must close at 4 + 4 = 8, the last of nine, so the extent has to be relative or
    // adjusted on insertion.
    EXPECT_EQ(out.close_of(4), out.size() - 1);
}

TEST(Quote, PunctuationBeforeInterpolationIsAlone) {
    // `::#name` must not glue the second `:` to whatever the name holds.
    TokenStream name = idents({"f"}, kUser);
    TokenStream out;
    quote_spanned(out, kCall, "<S>::#name", {{"name", name}});
    EXPECT_EQ(shape(out), "< S >:: f");
}

TEST(Quote, Repetitions) {
    std::vector<TokenStream> names = {idents({"a"}, kUser), idents({"b"}, kUser),
                                      idents({"c"}, kUser)};
    std::vector<TokenStream> types = {idents({"u8"}, kUser), idents({"u16"}, kUser),
                                      idents({"u32"}, kUser)};
    std::vector<TokenStream> none;
    TokenStream ty = idents({"T"}, kUser);
    struct Case {
        const char* tmpl;
        const char* shape;
    };
    // A separator written before the `*` goes only between rounds, while the `;` inside the
    // parentheses comes out in every round. Lists used together advance in step, and the single
    // stream `ty` is repeated whole each time. An empty list yields neither tokens nor a
    // separator.
    const Case cases[] = {
        {"f(#(#names),*)", "f ( a , b , c )"},
        {"(#(#names: #types),*)", "( a : u8 , b : u16 , c : u32 )"},
        {"#(#names)*", "a b c"},
        {"#(let #names: #ty;)*", "let a : T ; let b : T ; let c : T ;"},
        {"f(#(#none),*)", "f ( )"},
        {"#(#names),* end", "a , b , c end"},
    };
    for (const Case& c : cases) {
        TokenStream out;
        quote_spanned(out, kCall, c.tmpl,
                      {{"names", names}, {"types", types}, {"none", none}, {"ty", ty}});
        EXPECT_EQ(shape(out), c.shape) << c.tmpl;
    }
}

TEST(Quote, StringLiteralText) {
    struct Case {
        std::string value;
        const char* text;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"a \"quoted\" \\ path", "\"a \\\"quoted\\\" \\\\ path\""},
        {"line\nnext\ttab\r", "\"line\\nnext\\ttab\\r\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
        {"unsupported by #[unsafe_target_feature(...)]; put the attribute on the outer `impl`",
         "\"unsupported by #[unsafe_target_feature(...)]; put the attribute on the outer "
         "`impl`\""},
        {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
    };
    for (const Case& c : cases) EXPECT_EQ(string_literal_text(c.value), c.text);
}

TEST(CompileError, TokensAndSpans) {
    const Span start{5}, end{9};
    TokenStream out = compile_error(Diagnostic{"bad \"x\"", start, end});
    ASSERT_EQ(shape(out), ":: core :: compile_error ! { \"bad \\\"x\\\"\" }");
    ASSERT_EQ(out.size(), 10u);
    // Tokens 0 to 6, the path and its `!`, carry the start span; the braces and the message carry
    // the end span, so the two together cover the range of the diagnostic.
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(out[i].span, start) << i;
    EXPECT_EQ(out[7].kind, TokenKind::Open);
    EXPECT_EQ(out[7].delimiter, Delimiter::Brace);
    EXPECT_EQ(out[7].span, end);
    EXPECT_EQ(out[7].whole_span, end);
    EXPECT_EQ(out[8].span, end);
    EXPECT_EQ(out[9].span, end);
    // Each `::` is a joint colon followed by one that stands alone.
    EXPECT_EQ(out[0].spacing, Spacing::Joint);
    EXPECT_EQ(out[1].spacing, Spacing::Alone);
    EXPECT_EQ(out[3].spacing, Spacing::Joint);
    EXPECT_EQ(out[4].spacing, Spacing::Alone);
    EXPECT_EQ(out[6].spacing, Spacing::Alone);
    for (const Token& t : out.tokens()) EXPECT_EQ(t.handle, kNoHandle);
}

TEST(CompileError, AppendsAfterExistingTokens) {
    TokenStream out = idents({"before"}, kUser);
    append_compile_error(Diagnostic::at(kUser, "m"), out);
    append_compile_error(Diagnostic::at(kCall, "n"), out);
    EXPECT_EQ(shape(out),
              "before :: core :: compile_error ! { \"m\" } :: core :: compile_error ! { \"n\" }");
    // `before` shifts the first invocation by one, so its brace moves from index 7 to 8 and closes
    // at 10; appending the second invocation must leave that extent intact.
    EXPECT_EQ(out.close_of(8), 10u);
}

}  // namespace
}  // namespace tf
