/*
 * Tests the `unsafe_target_feature` attribute macro by lexing Rust source snippets, expanding them
 * and comparing the resulting tokens, error messages and source locations. The `Entry` fixture
 * turns text into token streams and spans back into `file:line:column` strings, so an expectation
 * can name the exact token an error points at. Argument text is lexed as `args.rs` and item text
 * as `item.rs`, which tells the two inputs apart in those locations. Most tests go through the
 * macro's entry point, while the last two call `process_item` and `diagnostic_at` directly.
 * Invisible groups, the wrappers `macro_rules!` fragments arrive in, cannot be typed as source, so
 * a helper builds them from visible markers.
 */
#include "entry/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/process_item.h"
#include "diagnostics/diagnostic_at.h"
#include "lexer/lexer.h"
#include "source_fixture.h"
#include "syntax/syntax.h"
#include "tokens/source_map.h"
#include "tokens/text_printer.h"

namespace tf {
namespace {

// Shared by the tests in which the item parses but is of a kind the macro rejects.
constexpr const char* kUnsupported = "unsupported by #[unsafe_target_feature(...)]";

class Entry : public test_support::Source {
public:
    // The name given here is what `at()` prints for the call-site span, hence the expected `<call
    // site>:1:1` when no argument token exists to point at.
    Entry() : Source("<call site>") {}

    std::string at(Span span) const { return location(span); }

    TokenStream lex_text(std::string_view text, const char* file) { return lex_file(text, file); }

    // #[unsafe_target_feature(ARGS)] on ITEM.
    TokenStream expand(std::string_view args, std::string_view item) {
        // C++ leaves open which of the two texts is lexed first, so expectations identify a token
        // by its file name and position, not by lexing order.
        return unsafe_target_feature(lex_text(args, "args.rs"), lex_text(item, "item.rs"),
                                     context());
    }

    syntax::Item parse(std::string_view text) {
        Result<syntax::Item> item = syntax::parse_single_item(keep(lex_text(text, "item.rs")), context());
        // GoogleTest's fatal `ASSERT_*` macros work only in functions returning void. A failed
        // parse is therefore recorded here, and an empty raw item is returned so that the calling
        // test can continue.
        EXPECT_TRUE(item.ok()) << text;
        return item ? item.take() : syntax::Item{syntax::RawItem{}, {}};
    }

    // Supplies the parsed `"avx2"` argument for tests that call `process_item` without going
    // through the macro entry point. As in `parse`, a failure is recorded and a default value
    // returned.
    syntax::LitStr avx2() {
        const TokenStream& tokens = keep(lex_text("\"avx2\"", "args.rs"));
        Result<syntax::LitStr> lit = syntax::parse_single_lit_str(ParseStream(tokens, context()));
        EXPECT_TRUE(lit.ok());
        return lit ? lit.take() : syntax::LitStr{};
    }
};

// The message of an output that is exactly one compile-error invocation, or
// "" when the output is anything else.
std::string sole_error(const TokenStream& out) {
    std::vector<test_support::EmittedError> errors = test_support::compile_errors(out);
    // Both conditions are needed: the size check rejects an error that is accompanied by other
    // tokens, and the count rejects ten tokens that hold no error. Since "" also stands for every
    // other shape of output, a test that expects success must look for generated code as well.
    return out.size() == 10 && errors.size() == 1 ? errors[0].message : "";
}

TEST(UnsafeTargetFeature, ArgumentErrors) {
    // {arguments, message, location}
    struct Case {
        const char* args;
        const char* message;
        const char* location;
    };
    const Case cases[] = {
        {"", "unexpected end of input, expected string literal", "<call site>:1:1"},
        {"avx2", "expected string literal", "args.rs:1:1"},
        {"(\"avx2\")", "expected string literal", "args.rs:1:1"},
        {"  [\"avx2\"]", "expected string literal", "args.rs:1:3"},
        {"b\"avx2\"", "expected string literal", "args.rs:1:1"},
        {"c\"avx2\"", "expected string literal", "args.rs:1:1"},
        {"1", "expected string literal", "args.rs:1:1"},
        {"-1", "expected string literal", "args.rs:1:1"},
        {"'a'", "expected string literal", "args.rs:1:1"},
        {"true", "expected string literal", "args.rs:1:1"},
        {"enable = \"avx2\"", "expected string literal", "args.rs:1:1"},
        {"\"avx2\", \"sse2\"", "unexpected token", "args.rs:1:7"},
        {"\"avx2\",", "unexpected token", "args.rs:1:7"},
        {"\"avx2\" \"sse2\"", "unexpected token", "args.rs:1:8"},
    };
    for (const Case& c : cases) {
        Entry e;
        // The item would be rejected too, but only the argument is reported.
        TokenStream out = e.expand(c.args, "struct S;");
        EXPECT_EQ(sole_error(out), c.message) << c.args << " gave " << to_text(out);
        // The expectation above does not stop the test on failure, so the size is checked again
        // before `out[0]` is indexed.
        if (out.size() == 10) {
            EXPECT_EQ(e.at(out[0].span), c.location) << c.args;
        }
    }
}

TEST(UnsafeTargetFeature, AcceptedLiterals) {
    // Any string literal passes unchanged into the generated attribute.
    for (const char* literal : {"\"avx2\"", "\"sse2,avx2\"", "\"\"", "r#\"avx2\"#", "\"a\\x76x2\""}) {
        Entry e;
        TokenStream out = e.expand(literal, "fn f() {}");
        std::string text = to_text(out);
        // The search uses the literal exactly as typed, so raw-string marks and escapes must come
        // out unaltered: `r#"avx2"#` may not turn into `"avx2"`.
        EXPECT_NE(text.find(std::string("enable = ") + literal), std::string::npos)
            << literal << " gave " << text;
    }
}

// One line of tokens with invisible groups, whose delimiters are written as
// `open` and `close` (`{` and `}` unless the tokens need braces); the tokens
// keep the byte columns of `text`, the invisible delimiters carry the call
// site.
TokenStream with_invisible_groups(Entry& e, std::string_view text, std::string_view open = "{",
                                  std::string_view close = "}") {
    std::string plain;
    std::vector<std::pair<size_t, bool>> markers;  // {byte offset, opens}
    // Each position is tested for an opening marker first, then a closing one. Both markers must
    // be non-empty, because a match of length zero would never advance `i`.
    for (size_t i = 0; i < text.size();) {
        bool is_open = text.substr(i, open.size()) == open;
        if (is_open || text.substr(i, close.size()) == close) {
            size_t length = is_open ? open.size() : close.size();
            markers.push_back({i, is_open});
            // One space per marker byte keeps every later byte at its old offset. In UTF-8 `«`
            // takes two bytes, so `«pub» fn` becomes `pub` at offset 2 and `fn` at offset 8. The
            // padding also separates tokens that touched the marker.
            plain.append(length, ' ');
            i += length;
        } else {
            plain += text[i++];
        }
    }
    // The file name is `args.rs` even when the text is an item, so locations from such a stream do
    // not read `item.rs`.
    TokenStream whole = e.lex_text(plain, "args.rs");
    Span s = e.context().call_site;
    TokenStream out;
    // A single stack holds the handles of visible and invisible groups alike, so markers must nest
    // properly with the real brackets. A closing marker also needs an earlier opening one, since
    // `back()` is undefined on an empty vector.
    std::vector<size_t> groups;
    size_t marker = 0;
    // Emits the pending markers that lie before byte offset `before`. `marker` lives outside the
    // lambda and only moves forward, so each marker is placed once, in text order.
    auto place_markers = [&](size_t before) {
        for (; marker < markers.size() && markers[marker].first < before; ++marker) {
            if (markers[marker].second) {
                groups.push_back(out.open_group(Delimiter::None, s, s));
            } else {
                out.close_group(groups.back(), s);
                groups.pop_back();
            }
        }
    };
    for (size_t i = 0; i < whole.size(); ++i) {
        const Token& t = whole[i];
        std::string at = e.at(t.span);  // args.rs:1:COLUMN
        // Columns start at 1 and marker offsets at 0, hence the subtraction. In `{1}` the literal
        // is at column 2, offset 1, so the opening marker at 0 goes out before it and the closing
        // one at 2 waits. Only the column is read, so the text must stay on one line. Closing
        // brackets pass through here too, which puts an empty group just before a `}` inside the
        // braces.
        place_markers(std::stoul(at.substr(at.rfind(':') + 1)) - 1);
        switch (t.kind) {
            case TokenKind::Ident: out.push_ident(whole.text(i), t.span, t.raw); break;
            case TokenKind::Punct:
                out.push_punct(t.punct(), t.spacing, t.span);
                break;
            case TokenKind::Literal: out.push_literal(whole.text(i), t.span); break;
            case TokenKind::Open:
                groups.push_back(out.open_group(t.delimiter, t.span, t.whole_span));
                break;
            case TokenKind::Close:
                out.close_group(groups.back(), t.span);
                groups.pop_back();
                break;
        }
    }
    // Markers after the last token are still pending, and all offsets are below `text.size()`, so
    // this places the rest. For `{}`, which has no tokens at all, it places both markers.
    place_markers(text.size());
    return out;
}

TEST(UnsafeTargetFeature, InvisibleGroupsAreLookedThrough) {
    // {arguments, message ("" when accepted), location}
    struct Case {
        const char* args;
        const char* message;
        const char* location;
    };
    const Case cases[] = {
        {"{\"avx2\"}{}", "", ""},  // a `$l:literal` fragment and an empty one
        {"{{\"avx2\"}}", "", ""},
        {"{} \"avx2\"", "", ""},
        {"{{}} \"avx2\" {{}} {}", "", ""},
        {"{}", "unexpected end of input, expected string literal", "<call site>:1:1"},
        {"{{}}{}", "unexpected end of input, expected string literal", "<call site>:1:1"},
        // A wrong token inside a fragment is reported at that token, which
        // the caller of the macro_rules! macro wrote.
        {"{1}", "expected string literal", "args.rs:1:2"},
        {"{{-1}}", "expected string literal", "args.rs:1:3"},
        {"{\"avx2\"} \"sse2\"", "unexpected token", "args.rs:1:10"},
        {"\"avx2\" {} , \"sse2\"", "unexpected token", "args.rs:1:11"},
        {"\"avx2\" {{}, \"sse2\"}", "unexpected token", "args.rs:1:11"},
    };
    for (const Case& c : cases) {
        Entry e;
        TokenStream out = unsafe_target_feature(with_invisible_groups(e, c.args),
                                                e.lex_text("fn f() {}", "item.rs"), e.context());
        EXPECT_EQ(sole_error(out), c.message) << c.args << " gave " << to_text(out);
        // An empty `sole_error` does not prove success by itself, so accepted rows must also show
        // the generated attribute.
        if (*c.message == '\0') {
            EXPECT_NE(to_text(out).find("enable = \"avx2\""), std::string::npos) << to_text(out);
        } else if (out.size() == 10) {
            EXPECT_EQ(e.at(out[0].span), c.location) << c.args;
        }
    }
}

TEST(UnsafeTargetFeature, ItemsOfInvisibleGroups) {
    // {item with `«...»` for invisible groups, rewritten (else one error)}
    struct Case {
        const char* item;
        bool rewritten;
    };
    // Groups may wrap the whole item or just its visibility, a name, a type or the body. The
    // rejected rows hold no item, two items, or a `struct`.
    const Case cases[] = {
        {"", false},
        {"«»", false},
        {"««»»«»", false},
        {"«fn f() {}»", true},
        {"«fn f() {}»«»", true},
        {"««fn f() {}»»", true},
        {"«» fn f() {}", true},
        {"fn f() {} «»", true},
        {"«pub» fn f() {}", true},
        {"fn f(«x»: u8) {}", true},
        {"fn f(x: «u8») {}", true},
        {"fn f() -> «u8» { 0 }", true},
        {"fn f() «{ 0 }»", true},
        {"«pub» fn f(«x»: «u8») -> «u8» «{ x }»", true},
        {"«struct S;»", false},
        {"«fn f() {}» «fn g() {}»", false},
        {"«mod m { «fn f() {}» }»", true},
        {"mod m { «fn f() {}» }", true},
        {"mod m { «» fn f() {} }", true},  // an empty `$v:vis`
        {"mod m { «fn f() {}» «» }", true},
        {"impl S { «fn f(&self) {}» }", true},
        {"impl S { «» fn f(&self) {} }", true},
        {"impl S { «» «fn f(&self) {}» «» }", true},
    };
    for (const Case& c : cases) {
        Entry e;
        TokenStream out = unsafe_target_feature(e.lex_text("\"avx2\"", "args.rs"),
                                                with_invisible_groups(e, c.item, "«", "»"),
                                                e.context());
        bool error = sole_error(out) != "";
        EXPECT_EQ(!error, c.rewritten) << c.item << " gave " << to_text(out);
        if (c.rewritten) {
            // The rows use safe functions because only those gain an inner `_impl_` function; an
            // `unsafe fn` would merely receive the attribute, as the `Dispatch` test shows.
            EXPECT_NE(to_text(out).find("_impl_f"), std::string::npos) << c.item;
        }
    }
}

TEST(UnsafeTargetFeature, ItemFragmentIsDispatchedByKind) {
    Entry e;
    Span s = e.context().call_site;
    TokenStream literal = e.lex_text("\"avx2\"", "args.rs");
    TokenStream out;
    // A `$i:item` fragment: the item inside is dispatched by its kind.
    auto wrapped_item = [&](std::string_view text) {
        TokenStream item;
        size_t group = item.open_group(Delimiter::None, s, s);
        item.append(e.lex_text(text, "item.rs"));
        item.close_group(group, s);
        return unsafe_target_feature(literal, item, e.context());
    };
    out = wrapped_item("fn f() {}");
    EXPECT_NE(to_text(out).find("unsafe fn _impl_f"), std::string::npos) << to_text(out);
    out = wrapped_item("  struct S;");
    ASSERT_EQ(sole_error(out), kUnsupported);
    // The wrapping group's delimiters carry the call-site span, so column 3 shows that the error
    // starts at `struct`, inside the group.
    EXPECT_EQ(e.at(out[0].span), "item.rs:1:3");
}

TEST(UnsafeTargetFeature, ItemErrors) {
    Entry e;
    TokenStream out = e.expand("\"avx2\"", "fn f() {} fn g() {}");
    EXPECT_EQ(sole_error(out), "unexpected token");
    // `fn f() {}` fills columns 1 to 9, so column 11 is the second `fn`, the first token after a
    // complete item.
    EXPECT_EQ(e.at(out[0].span), "item.rs:1:11");

    out = e.expand("\"avx2\"", "");
    // An empty item must yield exactly one error, but its wording is left open.
    EXPECT_NE(sole_error(out), "");
}

// At the entry point these kinds turn into an error, whereas `process_item` in lenient mode prints
// them back. Nested inside a `mod` they are left as they are, like `struct S;` in the `Dispatch`
// test.
TEST(UnsafeTargetFeature, UnsupportedItemKinds) {
    // {item, location of its first token}
    struct Case {
        const char* item;
        const char* location;
    };
    const Case cases[] = {
        {"struct S;", "item.rs:1:1"},
        {"pub enum E { A }", "item.rs:1:1"},
        {"trait T {}", "item.rs:1:1"},
        {"const C: u8 = 1;", "item.rs:1:1"},
        {"static S: u8 = 1;", "item.rs:1:1"},
        {"use std::mem;", "item.rs:1:1"},
        {"extern \"C\" { fn g(); }", "item.rs:1:1"},
        {"extern crate core;", "item.rs:1:1"},
        {"m!(x);", "item.rs:1:1"},
        {"macro_rules! m { () => {} }", "item.rs:1:1"},
        {"type A = u8;", "item.rs:1:1"},
        {"union U { a: u8 }", "item.rs:1:1"},
        // An attribute left below the macro's own is the item's first token.
        {"\n  #[derive(Debug)]\n  struct S;", "item.rs:2:3"},
        {"  pub(crate) struct S;", "item.rs:1:3"},
    };
    for (const Case& c : cases) {
        Entry e;
        TokenStream out = e.expand("\"avx2\"", c.item);
        EXPECT_EQ(sole_error(out), kUnsupported) << c.item << " gave " << to_text(out);
        if (out.size() == 10) {
            EXPECT_EQ(e.at(out[0].span), c.location) << c.item;
        }
    }
}

TEST(UnsafeTargetFeature, DiagnosticReachesTheItemsLastToken) {
    // With lexer spans the message sits on the item's last token.
    Entry e;
    TokenStream out = e.expand("\"avx2\"", "struct S { a: u8 }");
    ASSERT_EQ(sole_error(out), kUnsupported);
    EXPECT_EQ(e.at(out[0].span), "item.rs:1:1");
    // The error's tokens carry two spans: `out[0]` has the item's start, while tokens 7 and 8 have
    // its end, here the closing brace at column 18.
    EXPECT_EQ(e.at(out[8].span), "item.rs:1:18");
    EXPECT_EQ(e.at(out[7].span), "item.rs:1:18");
}

TEST(UnsafeTargetFeature, Dispatch) {
    struct Case {
        const char* item;
        const char* expected;
    };
    // A safe function keeps its signature and calls an inner unsafe copy that carries the
    // attribute. An `unsafe fn` gets the attribute directly. `impl` and `mod` bodies are walked,
    // nested modules included, and their other members stay unchanged.
    const Case cases[] = {
        {"fn f() {}",
         "#[inline(always)] fn f() { #[target_feature(enable = \"avx2\")] unsafe fn _impl_f() {}"
         " unsafe { _impl_f() } }"},
        {"unsafe fn f() {}", "#[target_feature(enable = \"avx2\")] unsafe fn f() {}"},
        {"impl S { unsafe fn f() {} const C: u8 = 1; }",
         "impl S { #[target_feature(enable = \"avx2\")] unsafe fn f() {} const C: u8 = 1; }"},
        {"mod m { unsafe fn f() {} struct S; mod n { unsafe fn g() {} } }",
         "mod m { #[target_feature(enable = \"avx2\")] unsafe fn f() {} struct S;"
         " mod n { #[target_feature(enable = \"avx2\")] unsafe fn g() {} } }"},
    };
    for (const Case& c : cases) {
        Entry e;
        // The expected text is lexed and printed the same way as the output, so its own spacing
        // has no effect on the comparison.
        EXPECT_EQ(to_text(e.expand("\"avx2\"", c.item)),
                  to_text(e.lex_text(c.expected, "expected.rs")))
            << c.item;
    }
}

TEST(ProcessItem, LenientModePrintsOtherKindsBack) {
    for (const char* item : {"struct S;", "#[derive(Clone)] pub enum E { A, B }", "use a::b;",
                             "m! { x }"}) {
        Entry e;
        TokenStream input = e.lex_text(item, "item.rs");
        Result<syntax::Item> parsed = syntax::parse_single_item(input, e.context());
        ASSERT_TRUE(parsed.ok()) << item;
        TokenStream out = process_item(e.avx2(), parsed.take(), /*strict=*/false, e.context());
        EXPECT_EQ(to_dump(out), to_dump(input)) << item;
        // A size mismatch must end the test here, because the loop below indexes both streams with
        // the same `i`.
        ASSERT_EQ(out.size(), input.size());
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].span, input[i].span) << item;
    }
    Entry e;
    // Lenient mode affects only the other kinds: a function is still rewritten.
    TokenStream out = process_item(e.avx2(), e.parse("fn f() {}"), false, e.context());
    EXPECT_NE(to_text(out).find("_impl_f"), std::string::npos);
}

TEST(NodeSpan, FirstAndLastPrintedTokens) {
    Entry e;
    Span a = e.context().call_site;
    TokenStream s = e.lex_text("pub fn f() {}", "item.rs");
    Diagnostic d = diagnostic_at(s, "m", e.context());
    EXPECT_EQ(e.at(d.start), "item.rs:1:1");
    EXPECT_EQ(e.at(d.end), "item.rs:1:13");

    // Invisible delimiters print nothing: an empty one is skipped.
    TokenStream wrapped;
    // The empty groups at both ends carry the call-site span. If they counted as printed tokens,
    // start and end would be the call site instead of columns 1 and 13.
    size_t open = wrapped.open_group(Delimiter::None, a, a);
    wrapped.close_group(open, a);
    wrapped.append(s);
    open = wrapped.open_group(Delimiter::None, a, a);
    wrapped.close_group(open, a);
    d = diagnostic_at(wrapped, "m", e.context());
    EXPECT_EQ(e.at(d.start), "item.rs:1:1");
    EXPECT_EQ(e.at(d.end), "item.rs:1:13");

    // Nothing printed: the call site.
    d = diagnostic_at(TokenStream(), "m", e.context());
    EXPECT_EQ(d.start, a);
    EXPECT_EQ(d.end, a);

    // Compiler spans are never joined: the first token's span only.
    Context compiler{a, nullptr};
    d = diagnostic_at(s, "m", compiler);
    EXPECT_EQ(d.start, s[0].span);
    EXPECT_EQ(d.end, s[0].span);
}

}  // namespace
}  // namespace tf
