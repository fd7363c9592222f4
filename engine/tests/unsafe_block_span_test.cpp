// Where the `unsafe` blocks that call inner functions point: at the feature
// literal under the lower macros, so that the compiler's unsafe_code lint
// reports them at a token of the user's, and at the call site in the copies
// of target_feature_dispatch, whose `unsafe` is its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_fixture.h"
#include "entry/entry.h"

namespace tf {
namespace {

using testing_support::Fixture;

// Per `unsafe {` block of the output, in order: the location of the keyword,
// or "mixed" where the braces (open, whole, close) point elsewhere. The
// inner functions' `unsafe fn` are not blocks.
std::vector<std::string> unsafe_blocks(const Fixture& f, const TokenStream& out) {
    std::vector<std::string> blocks;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        const Token& keyword = out[i];
        const Token& brace = out[i + 1];
        if (keyword.kind != TokenKind::Ident || out.text(i) != "unsafe") continue;
        if (brace.kind != TokenKind::Open || brace.delimiter != Delimiter::Brace) continue;
        const Span close = out[out.close_of(i + 1)].span;
        const bool same = brace.span == keyword.span && brace.whole_span == keyword.span && close == keyword.span;
        blocks.push_back(same ? f.location(keyword.span) : "mixed");
    }
    return blocks;
}

enum class Entry { Function, Specialize };

TEST(UnsafeBlockSpan, AtTheLiteralUnderTheLowerMacros) {
    struct Case {
        const char* what;
        Entry entry;
        const char* args;
        const char* item;
        // Per block: the nth occurrence of this needle in the arguments.
        std::vector<std::pair<const char*, size_t>> literals;
    };
    const Case cases[] = {
        {"function", Entry::Function, "\"avx2\"", "fn f(x: u8) -> u8 { x }", {{"\"avx2\"", 0}}},
        {"impl block", Entry::Function, "\"avx2,fma\"",
         "impl<T> S<T> { fn a(&self) {} const C: u8 = 0; fn b(x: T) -> T { x } }",
         {{"\"avx2,fma\"", 0}, {"\"avx2,fma\"", 0}}},
        {"module, an unsafe fn writing no block", Entry::Function, "\"avx2\"",
         "mod m { fn f() {} unsafe fn u() {} impl S { fn m(&self) {} } mod n { fn g() {} } }",
         {{"\"avx2\"", 0}, {"\"avx2\"", 0}, {"\"avx2\"", 0}}},
        // The copies share one rewrite of the unmarked items, written with
        // the first copy's literal; each copy's blocks are at its own, also
        // where a function repeats the one before it and in an item that is
        // rewritten for its copy alone (k).
        {"specialized copies", Entry::Specialize, "\"sse2\", \"avx2\", \"sse2\"",
         "mod simd { fn f() {} fn g() {} impl S { fn m(&self) {} } mod inner { fn n() {} } "
         "#[for_target_feature(\"sse2\")] fn k() {} }",
         {{"\"sse2\"", 0}, {"\"sse2\"", 0}, {"\"sse2\"", 0}, {"\"sse2\"", 0}, {"\"sse2\"", 0},
          {"\"avx2\"", 0}, {"\"avx2\"", 0}, {"\"avx2\"", 0}, {"\"avx2\"", 0},
          {"\"sse2\"", 1}, {"\"sse2\"", 1}, {"\"sse2\"", 1}, {"\"sse2\"", 1}, {"\"sse2\"", 1}}},
        {"a conditional copy", Entry::Specialize, "conditional(\"avx2\", nightly)", "mod simd { fn f() {} }",
         {{"\"avx2\"", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const TokenStream args = f.lex("args", c.args);
        const TokenStream item = f.lex("item", c.item);
        const TokenStream out = c.entry == Entry::Function ? unsafe_target_feature(args, item, f.context())
                                                           : unsafe_target_feature_specialize(args, item, f.context());
        ASSERT_TRUE(f.errors(out).empty());
        std::vector<std::string> expected;
        for (const auto& [needle, nth] : c.literals) expected.push_back(f.at("args", needle, nth));
        EXPECT_EQ(unsafe_blocks(f, out), expected);
    }
}

TEST(UnsafeBlockSpan, AtTheCallSiteInTheDispatchersCopies) {
    // Its copies, its dispatching functions and its checked ones: no block
    // of the expansion points into the user's code.
    Fixture f;
    const TokenStream args = f.lex("args", "\"avx2\", conditional(\"sse4.1\", feature = \"x\")");
    const TokenStream item =
        f.lex("item", "mod m { pub fn f(x: u8) -> u8 { x } fn g() {} impl S { fn m(&self) {} } pub unsafe fn u() {} }");
    const TokenStream out = target_feature_dispatch(args, item, f.context());
    // The gate for targets without the standard library is the only one.
    ASSERT_EQ(f.errors(out).size(), 1u);
    const std::vector<std::string> blocks = unsafe_blocks(f, out);
    // Three functions in each of two copies, then the dispatcher's calls of
    // the unsafe one.
    EXPECT_GT(blocks.size(), 6u);
    EXPECT_EQ(blocks, std::vector<std::string>(blocks.size(), f.call_site()));
}

}  // namespace
}  // namespace tf
