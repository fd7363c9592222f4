// Deep input: prefixes parse at any depth; nesting parses up to the bound
// and stops with "nesting too deep" at the offending token past it, without
// overflowing the 2 MiB test stack; truncated items never crash.
#include <gtest/gtest.h>

#include "grammar_fixture.h"
#include "syntax/grammar.h"

namespace tf::syntax {
namespace {

using grammar_test::Fixture;
using grammar_test::same_tokens;

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(GrammarDepth, PrefixesIterate) {
    const size_t n = 10000;
    const std::string cases[] = {
        "fn f(x: " + repeat("&", n) + "u8) {}",
        "fn f(x: " + repeat("&'a mut ", n) + "u8) {}",
        "fn f(x: " + repeat("*const ", n) + "u8) {}",
        "fn f(x: " + repeat("(", n) + "u8" + repeat(")", n) + ") {}",
        "fn f(x: " + repeat("[", n) + "u8" + repeat("]", n) + ") {}",
        "fn f() { " + repeat("{", n) + repeat("}", n) + " }",
        // Invisible groups that the node views look through.
        repeat("__open ", n) + "pub" + repeat(" __close", n) + " fn f() {}",
        "fn f(" + repeat("__open ", n) + "mut x" + repeat(" __close", n) + ": u8) {}",
        "#[" + repeat("__open ", n) + "a::b" + repeat(" __close", n) + "] fn f() {}",
        "fn f<" + repeat("__open ", n) + "'a" + repeat(" __close", n) + ">() {}",
        "extern " + repeat("__open ", n) + "\"C\"" + repeat(" __close", n) + " fn f() {}",
    };
    for (const std::string& source : cases) {
        Fixture fx;
        const Item& item = fx.item(source);
        ASSERT_TRUE(syntax::holds<ItemFn>(item)) << source.substr(0, 40);
        const ItemFn& f = syntax::node_of<ItemFn>(item);
        if (!f.sig.inputs.empty()) {
            const auto& p = f.sig.inputs[0].arg.get<PatType>();
            if (p.pat.tokens[0].kind == TokenKind::Open && p.pat.tokens[0].delimiter == Delimiter::None) {
                EXPECT_EQ(p.pat.kind, Pat::Kind::Ident);
            }
        }
        if (!f.attrs.empty()) {
            EXPECT_EQ(f.attrs[0].path.segments.size(), 2u);
        }
        EXPECT_TRUE(same_tokens(to_tokens(item), fx.stream())) << source.substr(0, 40);
    }
}

TEST(GrammarDepth, RecursiveNestingIsBounded) {
    const size_t n = 10000;
    struct Case {
        std::string source;
        std::string at;  // the deep construct's text, pointed at somewhere inside
    };
    const Case cases[] = {
        {"fn f(x: " + repeat("Vec<", n) + "u8" + repeat(">", n) + ") {}", "Vec<"},
        {"fn f() -> " + repeat("fn() -> ", n) + "u8 {}", "fn() ->"},
        {"fn f(x: " + repeat("for<'a> fn(&'a u8) -> ", n) + "u8) {}", "for<'a>"},
        {"fn f(x: " + repeat("<", n) + "u8" + repeat(" as Tr>::X", n) + ") {}", "<"},
        {"fn f(x: " + repeat("dyn Fn() -> ", n) + "u8) {}", "dyn Fn"},
        {"fn f<T: " + repeat("Tr<", n) + "u8" + repeat(">", n) + ">() {}", "Tr<"},
        {"fn f() where T: " + repeat("Tr<", n) + "u8" + repeat(">", n) + " {}", "Tr<"},
        {repeat("mod m { ", n) + repeat("}", n), "mod m"},
        {"impl S { " + repeat("__open ", n) + "fn f() {}" + repeat(" __close", n) + " }", "__open"},
        {repeat("__open ", n) + "fn f() {}" + repeat(" __close", n), "__open"},
        {repeat("#[a] __open ", n) + "fn f() {}" + repeat(" __close", n), "__open"},
        {"impl S { " + repeat("#[a] __open ", n) + "fn f() {}" + repeat(" __close", n) + " }", "__open"},
    };
    for (const Case& c : cases) {
        Fixture fx;
        std::string got = fx.item_error(c.source);
        EXPECT_EQ(got.substr(0, got.find(" @ ")), "nesting too deep") << c.source.substr(0, 40);
    }
}

// Nesting that the compiler accepts, far past what real code writes: a
// `Box<dyn Fn() -> ...>` level is two types, a `Result<Vec<...>, ()>` level
// two generic arguments.
TEST(GrammarDepth, DeepNestingParses) {
    const size_t n = 500;
    const std::string cases[] = {
        "fn f(x: " + repeat("Box<dyn Fn() -> ", n) + "u8" + repeat(">", n) + ") {}",
        "fn f(x: " + repeat("Result<Vec<", n) + "u8" + repeat(">, ()>", n) + ") {}",
        "fn f(x: " + repeat("Option<&dyn Fn(", 2 * n) + "u8" + repeat(") -> u8>", 2 * n) + ") {}",
        "fn f(x: " + repeat("Option<", 2 * n) + "u8" + repeat(">", 2 * n) + ") {}",
        "fn f<T: " + repeat("for<'a> Tr<", 2 * n) + "u8" + repeat(">", 2 * n) + ">() {}",
        repeat("mod m { ", 2 * n) + "fn f(x: Option<u8>) {}" + repeat("}", 2 * n),
        repeat("#[a] __open ", 2 * n) + "fn f() {}" + repeat(" __close", 2 * n),
        "impl S { " + repeat("__open ", 2 * n) + "fn f() {}" + repeat(" __close", 2 * n) + " }",
    };
    for (const std::string& source : cases) {
        Fixture fx;
        const Item& item = fx.item(source);
        EXPECT_TRUE(same_tokens(to_tokens(item), fx.stream())) << source.substr(0, 40);
    }
}

// The bound is exact: the deepest nesting it allows parses, one level more
// is refused at the token that goes past it.
TEST(GrammarDepth, BoundIsExact) {
    const size_t max = grammar::kMaxNesting;
    struct Case {
        std::string (*source)(size_t n);
        size_t deepest;    // the largest n that parses
        const char* at;    // where the error points at n = deepest + 1
        size_t nth;        // which occurrence of `at`
    };
    const Case cases[] = {
        // The item, the parameter's type, then one level per argument.
        {[](size_t n) { return "fn f(x: " + repeat("Option<", n) + "u8" + repeat(">", n) + ") {}"; }, max - 2, "u8",
         0},
        {[](size_t n) { return repeat("mod m { ", n) + repeat("}", n); }, max, "mod", max},
        {[](size_t n) { return repeat("__open ", n) + "fn f() {}" + repeat(" __close", n); }, max - 1, "fn", 0},
    };
    for (const Case& c : cases) {
        Fixture fx;
        EXPECT_EQ(fx.item_error(c.source(c.deepest)), "parsed") << c.source(2);
        std::string got = fx.item_error(c.source(c.deepest + 1));
        EXPECT_EQ(got, "nesting too deep @ " + fx.at(c.at, c.nth)) << c.source(2);
    }
}

// Every truncation of a valid item, at every token and inside every group
// (the groups still open are closed there), parses or fails cleanly.
TEST(GrammarDepth, EveryTruncationIsHandled) {
    const char* sources[] = {
        "#[a(b)] pub(crate) const unsafe extern \"C\" fn f<'a, T: Tr<X = u8> + 'a, const N: usize = 1>"
        "(&'a mut self, #[c] mut x: &'a [T; N], _: impl Fn(u8) -> u8, ...) -> <T as Tr>::X where T: Copy "
        "{ #![d] x }",
        "unsafe impl<T> !Tr<T> for S<T> where T: Copy { #![a] const C: u8 = 1; default fn f(&self) {} m!(); }",
        "pub unsafe mod m { #![a] use a::{b, c}; struct S<T>(T) where T: X; enum E { A } mod n; }",
    };
    for (const char* source : sources) {
        Fixture fx;
        TokenStream full = fx.lex(source);
        for (size_t cut = 0; cut < full.size(); ++cut) {
            TokenStream part;
            std::vector<size_t> opens;
            for (size_t i = 0; i < cut; ++i) {
                const Token& t = full[i];
                if (t.kind == TokenKind::Open) {
                    opens.push_back(part.open_group(t.delimiter, t.span, t.whole_span, t.handle));
                } else if (t.kind == TokenKind::Close) {
                    part.close_group(opens.back(), t.span);
                    opens.pop_back();
                } else {
                    part.append(full, i, i + 1);
                }
            }
            while (!opens.empty()) {
                part.close_group(opens.back(), fx.call_site());
                opens.pop_back();
            }
            auto r = parse_single_item(part, fx.context());
            if (r) {
                EXPECT_TRUE(same_tokens(to_tokens(r.value()), part)) << source << " cut at " << cut;
            } else {
                EXPECT_FALSE(r.error().message.empty());
            }
        }
    }
}

}  // namespace
}  // namespace tf::syntax
