// The engine's side of the bridge, driven through the C ABI by the bridge
// simulator: input arrives lazily and is fetched only where the engine
// looks, the output matches what the engine gives on eagerly lexed input,
// untouched trees go back by handle, and broken buffers or answers become
// failure responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/macros.h"
#include "abi/wire.h"
#include "bridge_simulator.h"
#include "entry/entry.h"
#include "source_fixture.h"

namespace tf::wire {
namespace {

using simulator::BridgeSimulator;
using test_support::read_invisible_groups;
using test_support::Source;
using test_support::words_of;

struct Response {
    uint32_t status = 0;
    std::vector<Record> records;
    std::string text;
};

Response parse_response(const std::vector<uint8_t>& bytes) {
    Response r;
    ResponseHeader h{};
    if (bytes.size() < sizeof h) {
        ADD_FAILURE() << "short response";
        return r;
    }
    std::memcpy(&h, bytes.data(), sizeof h);
    EXPECT_EQ(h.magic, RESPONSE_MAGIC);
    EXPECT_EQ(bytes.size(), sizeof h + h.records * sizeof(Record) + h.text_bytes);
    r.status = h.status;
    r.records.resize(h.records);
    if (h.records) std::memcpy(r.records.data(), bytes.data() + sizeof h, h.records * sizeof(Record));
    r.text.assign(reinterpret_cast<const char*>(bytes.data()) + sizeof h + h.records * sizeof(Record),
                  h.text_bytes);
    return r;
}

uint32_t kind_of(const Record& r) { return r.kind(); }

// A deep copy with every fetched group written out in full, the way a
// rewriter that changes something inside prints it. An explicit stack, for
// the deep cases.
TokenStream expanded(const TokenStream& s) {
    TokenStream out;
    struct Level {
        Cursor rest;
        size_t open;  // in `out`, or SIZE_MAX at the top
    };
    std::vector<Level> stack{{Cursor::over(s), SIZE_MAX}};
    while (!stack.empty()) {
        if (stack.back().rest.eof()) {
            const Level done = stack.back();
            stack.pop_back();
            if (done.open != SIZE_MAX) out.close_group(done.open, done.rest.end_span(Span{0}));
            continue;
        }
        const Cursor at = stack.back().rest;
        stack.back().rest.bump();
        const Token& t = at.stream->tokens()[at.pos];
        const bool fetched = !t.is_lazy() || (s.source() && s.source()->fetched_group(t.handle));
        if (t.kind == TokenKind::Open && fetched) {
            const size_t open = out.open_group(t.delimiter, t.span, t.whole_span, t.handle);
            stack.push_back({at.inside(), open});
        } else {
            out.append_tree(*at.stream, at.pos);
        }
    }
    return out;
}

// Eagerly lexed input, `__open`/`__close` marking invisible groups.
struct Input {
    Source source{"call_site.rs"};
    TokenStream args, item;
    Input(std::string_view a, std::string_view i)
        : args(read_invisible_groups(source.lex_file(a, "args.rs"), false)),
          item(read_invisible_groups(source.lex_file(i, "item.rs"), false)) {}
};

// The leaves of a stream with their spans: what the compiler would point
// at in a diagnostic. A joint punctuation is marked, since it joins the
// next one.
std::vector<std::pair<std::string, uint32_t>> leaves(const TokenStream& s) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (size_t i = 0; i < s.size(); ++i) {
        const Token& t = s[i];
        if (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) out.emplace_back(s.text(i), t.span.id);
        if (t.kind == TokenKind::Punct) {
            std::string punct(1, t.punct());
            if (t.spacing == Spacing::Joint) punct += " joint";
            out.emplace_back(punct, t.span.id);
        }
    }
    return out;
}

TEST(WireDecode, TopLevelArrivesLazyAndTheRestOnDemand) {
    Input in("\"avx2\"", "fn f(a: u8) { g(a) } __open x __close");
    BridgeSimulator sim(in.args, in.item);
    Request request(sim.bridge());
    ASSERT_TRUE(decode_request(sim.request().data(), sim.request().size(), request));

    // Handles count from the arguments on; the invisible group comes
    // inline, the others as one lazy entry each; no text has crossed.
    const PodVector<Token>& item = request.item.tokens();
    ASSERT_EQ(item.size(), 9u);  // fn f ( ) { } __open x __close
    EXPECT_TRUE(item[0].is_lazy());
    EXPECT_EQ(item[0].handle, 1u);
    EXPECT_TRUE(item[2].is_lazy());
    EXPECT_EQ(item[2].extent, 1u);
    EXPECT_EQ(item[2].span, span_of(3, SPAN_PART_TREE));
    EXPECT_EQ(item[3].span, span_of(3, SPAN_PART_CLOSE));
    EXPECT_EQ(item[2].whole_span, span_of(3, SPAN_PART_WHOLE));
    EXPECT_FALSE(item[6].is_lazy());
    EXPECT_EQ(item[6].extent, 2u);
    EXPECT_TRUE(sim.texts_fetched().empty());
    EXPECT_EQ(request.handle_count(), 7u);

    // Reading a text fetches that text alone; looking inside a group
    // fetches its top level, numbered after everything handed out so far.
    EXPECT_EQ(request.item.text(1), "f");
    EXPECT_EQ(sim.texts_fetched(), std::vector<uint32_t>{2});
    Cursor params = Cursor::over(request.item);
    params.pos = 2;
    Cursor inside = params.inside();
    EXPECT_NE(inside.stream, &request.item);
    EXPECT_EQ(sim.groups_fetched(), std::vector<uint32_t>{3});
    EXPECT_EQ(inside.end - inside.pos, 3u);  // a : u8
    EXPECT_EQ(inside.token().handle, 7u);
    EXPECT_EQ(inside.end_span(Span{0}), span_of(3, SPAN_PART_CLOSE));
    EXPECT_EQ(inside.text(), "a");

    // A copy keeps its groups lazy and reads their contents from the
    // source, what was fetched included, without fetching anything again.
    TokenStream copy;
    copy.append(request.item);
    EXPECT_EQ(copy.size(), request.item.size());
    EXPECT_TRUE(copy.tokens()[2].is_lazy());
    Cursor copied = Cursor::over(copy);
    copied.pos = 2;
    EXPECT_EQ(copied.inside().stream, inside.stream);
    EXPECT_EQ(sim.groups_fetched().size(), 1u);  // the body was not needed
}

TEST(WireDecode, RefusesMalformedBuffers) {
    Input in("", "x ( y )");
    BridgeSimulator sim(in.args, in.item);
    const std::vector<uint8_t> good = sim.request();
    auto with_word = [&](size_t index, uint32_t value) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + index * 4, &value, 4);
        return bad;
    };
    std::vector<uint8_t> truncated = good;
    truncated.pop_back();
    const struct {
        const char* name;
        std::vector<uint8_t> request;
        const char* message;
    } cases[] = {
        {"empty", {}, "malformed request: short header"},
        {"truncated", truncated, "malformed request: size does not match the header"},
        {"magic", with_word(0, 7), "malformed request: bad magic"},
        {"version", with_word(1, 1), "malformed request: unknown version"},
        {"kind", with_word(4, 9), "malformed request: unknown record kind"},
        {"punct", with_word(6, make_tag(KIND_PUNCT, 0)), "malformed request: not a punctuation character"},
        {"close", with_word(6, make_tag(KIND_CLOSE, DELIMITER_NONE)), "malformed request: Close without Open"},
        {"open", with_word(6, make_tag(KIND_OPEN, DELIMITER_NONE)), "malformed request: unclosed group"},
        {"visible open", with_word(6, make_tag(KIND_OPEN, DELIMITER_BRACE)),
         "malformed request: only an invisible group comes inline"},
        {"lazy invisible", with_word(6, make_tag(KIND_GROUP, DELIMITER_NONE)),
         "malformed request: a lazy group must be delimited"},
    };
    for (const auto& c : cases) {
        BridgeSimulator::Call call = sim.call(ENTRY_UNSAFE_TARGET_FEATURE, c.request);
        ASSERT_EQ(call.status, static_cast<int>(ABI_OK)) << c.name;
        const Response r = parse_response(call.response);
        EXPECT_EQ(r.status, STATUS_FAILED) << c.name;
        EXPECT_EQ(r.text, c.message) << c.name;
    }
    EXPECT_EQ(sim.call(7).status, static_cast<int>(ABI_UNKNOWN_ENTRY));
}

TEST(WireDecode, BrokenAnswersFailTheCall) {
    using Fault = BridgeSimulator::Fault;
    const struct {
        Fault fault;
        const char* message;
    } cases[] = {
        {Fault::GroupFails, "internal engine failure: the bridge did not give the contents of a group"},
        {Fault::GroupOutOfOrder, "internal engine failure: malformed request: group answer numbered out of order"},
        {Fault::GroupTruncated,
         "internal engine failure: malformed request: group answer size does not match its header"},
        {Fault::TextFails, "internal engine failure: the bridge did not give the text of a token"},
        {Fault::EmptyText, "internal engine failure: the bridge sent an empty token text"},
        {Fault::RestInGroup, "internal engine failure: malformed request: Rest is not the last record of a head"},
    };
    for (const auto& c : cases) {
        Input in("\"avx2\"", "fn f(a: u8) {}");
        BridgeSimulator sim(in.args, in.item);
        sim.inject(c.fault);
        const Response r = parse_response(sim.call(ENTRY_UNSAFE_TARGET_FEATURE).response);
        EXPECT_EQ(r.status, STATUS_FAILED);
        EXPECT_EQ(r.text, c.message);
    }
}

// Every kind of input the entries handle, errors included: through the
// bridge, the output has the same tokens with the same spans as the
// engine gives on the eager input.
// A macro call: its entry number, the attribute's arguments and the item.
struct MacroCase {
    uint32_t entry;
    const char* args;
    const char* item;
};

TEST(WireRun, OutputIsTheEngineOutputOnEagerInput) {
    const MacroCase cases[] = {
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "pub fn f<'a, T: Copy>(x: &'a [T], (a, b): (u8, u8)) -> T { x[0] }"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "fn f(x: u8) -> u8 { #![allow(unused)] let y = (x + 1) * 2; y }"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "#[inline(always)] #[doc = \"d\"] fn r#match(r#in: u8) {}"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "#[inline(never)] fn f() {}"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "#[unsafe(no_mangle)] fn f() {}"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"",
         "impl<T> core::ops::Add for S<T> where T: Copy { type Output = S<T>; fn add(self, rhs: S<T>) -> S<T> "
         "{ #![allow(x)] rhs } }"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"",
         "mod m { #![allow(dead_code)] use super::*; fn f() {} mod n { fn g(__open a __close: u8) {} } "
         "struct S { a: [u8; 4] } }"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "__open fn f(x: __open u8 __close) { x } __close"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "struct S;"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "avx2", "fn f() {}"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "const fn f() {}"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "fn f(self) {}"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "fn f() { x } y"},
        // Bodies fetched as a head: attributes, then three trees and a Rest
        // (handed back inside a rebuilt body where inner attributes left it).
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "fn f() { #![allow(a)] #![doc = \"d\"] a; b; c; d }"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "fn f() { # ! x y z }"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "fn f() { #![a] # ! x y z }"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "fn f() { #[a] let x = 1; x }"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "fn f() { __open #![a] __close a; b; c }"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "fn f() { a b c }"},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "impl S { fn f(&self) { #![allow(a)] a; b; c; d } }"},
        {ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE, "\"sse2\", \"avx2\"",
         "mod m { fn f() { #![allow(a)] a; b; c; d } fn g() { a; b; c; d } }"},
        {ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE, "\"sse2\", \"avx2\", conditional(\"avx512f\", nightly)",
         "pub mod simd { #[for_target_feature(\"avx2\")] const L: usize = 8; #[for_target_feature(\"sse2\")] "
         "const L: usize = 4; pub fn f(a: [u8; L]) -> u8 { a[0] } impl S { fn g(&self) {} } }"},
        {ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE, "\"sse2\", \"avx2\", \"avx2,fma\"",
         "pub mod m { #[inline] pub fn f<T: Copy + Into<u32>>(a: &[T], b: u32) -> u32 { b } "
         "pub fn g(x: &[u32; 4], y: u32) -> u32 { x[0] ^ y } pub fn h<T: Copy + Into<u32>>(a: &[T], b: u32) -> u32 { b } }"},
        // Later copies take the first copy's records for what they write
        // the same, between their own literals; a marked item before it, as
        // here a `;` that is joint with the `#` after it, makes a copy take
        // it only where the first copy had the same before it.
        {ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE, "\"sse2\", \"avx2\", \"avx2,fma\"",
         "mod m { #[for_target_feature(\"avx2\")] const A: u8 = 1;#[test] fn t() {} pub fn f(x: u8) -> u8 { x } "
         "#[for_target_feature(\"sse2\")] fn g() {} impl S { fn m(&self, y: u8) {} } unsafe fn u() {} "
         "mod inner { fn n() {} } }"},
        // Within a copy, every function after the first takes the first's
        // attribute with the copy's literal in it: in a module, in an impl,
        // for unsafe functions, across a marked item whose joint `;` the
        // next item's `#` follows.
        {ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE, "\"sse2\", \"avx2\", \"avx2,fma\"",
         "mod m { unsafe fn a() {} fn f(x: u8) {} unsafe fn b() {} #[for_target_feature(\"avx2\")] const A: u8 = 1;"
         "#[inline] unsafe fn c() {} fn g() {} impl S { fn m(&self) {} unsafe fn n(&self) {} fn o(&self) {} } "
         "mod inner { fn p() {} fn q() {} } fn h() {} }"},
        {ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE, "\"sse2\", \"sse2\"", "mod m {}"},
        {ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE, "\"sse2\"", "mod m { #[for_target_feature(\"x\", y)] fn f() {} }"},
    };
    for (const auto& c : cases) {
        Input in(c.args, c.item);
        // Without a source map, as under the compiler: spans are not joined.
        const Context context{in.source.context().call_site, nullptr};
        const TokenStream direct = c.entry == ENTRY_UNSAFE_TARGET_FEATURE
                                       ? unsafe_target_feature(in.args, in.item, context)
                                       : unsafe_target_feature_specialize(in.args, in.item, context);
        BridgeSimulator sim(in.args, in.item, in.source.context().call_site);
        std::string error;
        const TokenStream rebuilt = sim.expand(c.entry, error);
        ASSERT_EQ(error, "") << c.item;
        EXPECT_EQ(words_of(rebuilt, true), words_of(direct, true)) << c.item;
        EXPECT_EQ(leaves(rebuilt), leaves(direct)) << c.item;
    }
}

TEST(WireRun, FunctionBodiesStayWithTheBridge) {
    Input in("\"avx2\"", "fn f(x: u8) -> u8 { let y = (x + 1) * [2][0]; g(y, { y }) }");
    BridgeSimulator sim(in.args, in.item);
    const Response r = parse_response(sim.call(ENTRY_UNSAFE_TARGET_FEATURE).response);
    ASSERT_EQ(r.status, STATUS_OK) << r.text;
    // Handles: "avx2" 0; fn 1, f 2, ( ) 3, - 4, > 5, u8 6, { } 7.
    const std::vector<uint32_t> params_and_body{3, 7};
    EXPECT_EQ(sim.groups_fetched(), params_and_body);
    // The body came as its head: `let y =` and one Rest for the others.
    EXPECT_EQ(sim.heads_fetched(), std::vector<uint32_t>{7});
    EXPECT_EQ(sim.trees().size(), 15u);  // 8 at the top, 3 in ( ), 4 in { }
    for (uint32_t handle : sim.texts_fetched()) {
        const auto& tree = sim.trees()[handle];
        EXPECT_TRUE(tree.stream == &in.args || tree.stream == &in.item ||
                    tree.stream->tokens()[tree.index].span != in.item[11].span)
            << handle;
    }
    // Nothing of the body's top level was read but its first token.
    const size_t body_texts = std::count_if(sim.texts_fetched().begin(), sim.texts_fetched().end(),
                                            [](uint32_t h) { return h > 10; });
    EXPECT_LE(body_texts, 1u);
    size_t body_records = 0;
    for (const Record& rec : r.records) body_records += kind_of(rec) == KIND_ORIGINAL && rec.a == 7;
    EXPECT_EQ(body_records, 1u);
}

// Each group the engine asked for, in order, as its delimiter and the first
// token inside it (`{` alone when empty); a body fetched as a head reads
// `{..`.
std::vector<std::string> fetched_groups(const BridgeSimulator& sim) {
    std::vector<std::string> out;
    for (uint32_t handle : sim.groups_fetched()) {
        const BridgeSimulator::Tree& tree = sim.trees()[handle];
        const TokenStream& s = *tree.stream;
        const Token& open = s[tree.index];
        std::string label(1, "([{"[static_cast<int>(open.delimiter)]);
        const bool head = std::find(sim.heads_fetched().begin(), sim.heads_fetched().end(), handle) !=
                          sim.heads_fetched().end();
        if (head) label += "..";
        const size_t first = tree.index + 1;
        if (first < s.close_of(tree.index)) {
            const Token& t = s[first];
            if (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) {
                label += s.text(first);
            } else if (t.kind == TokenKind::Punct) {
                label += t.punct();
            } else if (t.kind == TokenKind::Open) {
                label += "([{"[static_cast<int>(t.delimiter)];
            }
        }
        out.push_back(label);
    }
    return out;
}

// What crosses the bridge is what the rewriting reads: item and impl bodies,
// attribute brackets (for their paths), parameter lists (for the patterns),
// and the head of each function body (for inner attributes). A group inside
// a type, a generic argument, a bound or a where clause is walked past as one
// tree and handed back untouched, even where the compiler will reject what
// it holds; only the dispatcher, which looks for the names each copy
// defines, reads into types.
TEST(WireRun, RewritersFetchOnlyTheGroupsTheyRead) {
    const struct {
        uint32_t entry;
        const char* args;
        const char* item;
        std::vector<std::string> fetched;
    } cases[] = {
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"",
         "pub mod lanes { /// Weighted.\n#[inline] pub fn weigh(values: &[u32], weights: &[u32; 4], scale: u32) "
         "-> u32 { let t = weights[0]; t } "
         "pub fn widen<T: Copy + Into<u32>>(values: &[T], scale: u32) -> u32 { scale } }",
         {"{#", "[doc", "[inline", "(values", "{..let", "(values", "{..scale"}},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"",
         "fn f<const N: usize, F: Fn([u8; N]) -> (u8, u8)>(a: (u8, [u8; 2]), b: fn(&[u8]) -> [u8; 1], "
         "c: &dyn Fn(&[u8]) -> u8, d: <F as Tr<[u8; 2]>>::Out, e: impl Into<[u8; 4]>, g: [[u8; N]; 2]) "
         "-> Option<[u8; 4]> where [u8; N]: Copy, for<'a> &'a [u8]: Into<(u8,)> { a.0 }",
         {"(a", "{..a"}},
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"",
         "impl<T: Copy> W<[T; 4], (T, T)> where [T; 4]: Default { "
         "#[doc = \"d\"] fn get(&self, x: (u8, [u8; 2])) -> [T; 4] { self.0 } }",
         {"{#", "[doc", "(&", "{..self"}},
        // Syntax the compiler rejects is left for it to report, at its own
        // token, in the group that goes back as it came.
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"", "fn f(x: [u8; +], y: (u8, ::)) -> [u8; 2 *] { x }",
         {"(x", "{..x"}},
        {ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE, "\"sse2\", \"avx2\"",
         "mod m { #[for_target_feature(\"avx2\")] const L: [u8; 2] = [0; 2]; "
         "#[inline] pub fn f(a: &[u8; 4]) -> [u8; 4] { *a } }",
         {"{#", "[for_target_feature", "[inline", "(a", "{..*", "(\"avx2\""}},
        {ENTRY_TARGET_FEATURE_DISPATCH, "\"avx2\"",
         "pub mod m { pub fn f(a: &[u8; 4], b: (u8, [u16; 2])) -> [u8; 4] { *a } }",
         {"{pub", "(a", "{..*", "[u8", "[u8", "(u8", "[u16"}},
    };
    for (const auto& c : cases) {
        Input in(c.args, c.item);
        BridgeSimulator sim(in.args, in.item);
        std::string error;
        const TokenStream out = sim.expand(c.entry, error);
        ASSERT_EQ(error, "") << c.item;
        EXPECT_EQ(fetched_groups(sim), c.fetched) << c.item;
        // No error but the dispatcher's gate for targets without `std`.
        const std::string words = words_of(out);
        size_t errors = 0;
        for (size_t at = words.find("compile_error"); at != std::string::npos; at = words.find("compile_error", at + 1))
            ++errors;
        EXPECT_EQ(errors, c.entry == ENTRY_TARGET_FEATURE_DISPATCH ? 1u : 0u) << words;
    }
}

// The entry under test, settable per test (a plain function pointer is what
// the wire takes).
std::function<TokenStream(const TokenStream&, const TokenStream&)> g_entry;
TokenStream call_entry(const TokenStream& args, const TokenStream& item, const Context& context) {
    EXPECT_EQ(context.call_site, Span{SPAN_CALL_SITE});
    EXPECT_EQ(context.source_map, nullptr);
    return g_entry(args, item);
}

Response run_with(BridgeSimulator& sim, std::function<TokenStream(const TokenStream&, const TokenStream&)> entry) {
    g_entry = std::move(entry);
    const ResponseBytes bytes = run(sim.request().data(), sim.request().size(), sim.bridge(), &call_entry);
    return parse_response(std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
}

TEST(WireRun, TurnsEveryExceptionIntoAFailedResponse) {
    Input in("", "x");
    BridgeSimulator sim(in.args, in.item);
    const Response a = run_with(sim, [](const TokenStream&, const TokenStream&) -> TokenStream {
        throw std::runtime_error("boom");
    });
    EXPECT_EQ(a.status, STATUS_FAILED);
    EXPECT_EQ(a.text, "internal engine failure: boom");
    const Response b = run_with(sim, [](const TokenStream&, const TokenStream&) -> TokenStream { throw 7; });
    EXPECT_EQ(b.status, STATUS_FAILED);
    EXPECT_EQ(b.text, "internal engine failure: unknown exception");
}

TEST(WireRun, ChangedTokensAreSentAnewAndTheRestByHandle) {
    Input in("", "a [b (c d) e] f");
    BridgeSimulator sim(in.args, in.item);
    // Handles: a 0, [ ] 1, f 2, then b 3, ( ) 4, e 5, then c 6, d 7.
    const Response same = run_with(sim, [](const TokenStream&, const TokenStream& item) { return item; });
    ASSERT_EQ(same.records.size(), 3u);
    const Response changed = run_with(sim, [](const TokenStream&, const TokenStream& item) {
        // Fetch down to `c` and rename it: the groups around it are new,
        // their other trees go back by handle.
        Cursor bracket = Cursor::over(item);
        bracket.bump();
        Cursor paren = bracket.inside();
        paren.bump();
        (void)paren.inside();
        TokenStream out = expanded(item);
        out.rename_ident(4, "z");
        return out;
    });
    ASSERT_EQ(changed.status, STATUS_OK) << changed.text;
    std::string shape;
    for (const Record& rec : changed.records) {
        const uint32_t k = kind_of(rec);
        shape += k == KIND_ORIGINAL ? "=" + std::to_string(rec.a) : k == KIND_IDENT ? "z" : k == KIND_OPEN ? "(" : ")";
        shape += ' ';
    }
    EXPECT_EQ(shape, "=0 ( =3 ( z =7 ) =5 ) =2 ");
}

// The records of a response in short: `=H` an Original, `[` `]` a new
// group, `*H` a Contents record, `z` a new identifier.
std::string shape_of(const Response& r) {
    std::string shape;
    for (const Record& rec : r.records) {
        const uint32_t k = kind_of(rec);
        shape += k == KIND_ORIGINAL ? "=" + std::to_string(rec.a)
                 : k == KIND_CONTENTS ? "*" + std::to_string(rec.a)
                 : k == KIND_OPEN    ? "["
                 : k == KIND_CLOSE   ? "]"
                                     : "z";
        shape += ' ';
    }
    return shape;
}

TEST(WireRun, ANewGroupAroundAnInputGroupsTreesTakesItsContents) {
    Input in("", "a (b [c] d) e");
    // Handles: a 0, ( ) 1, e 2, then b 3, [ ] 4, d 5.
    struct Case {
        const char* what;
        std::function<void(const TokenStream& inside, TokenStream& out)> write;
        const char* shape;
    };
    const Case cases[] = {
        {"all its trees in a new bracket group",
         [](const TokenStream& inside, TokenStream& out) {
             size_t open = out.open_group(Delimiter::Bracket, Span{SPAN_CALL_SITE}, Span{SPAN_CALL_SITE});
             for (size_t i = 1; i + 1 < inside.size(); i = inside.tree_end(i)) out.append_tree(inside, i);
             out.close_group(open, Span{SPAN_CALL_SITE});
         },
         "=0 [ *1 ] "},
        {"a tree missing: each tree by handle",
         [](const TokenStream& inside, TokenStream& out) {
             size_t open = out.open_group(Delimiter::Bracket, Span{SPAN_CALL_SITE}, Span{SPAN_CALL_SITE});
             out.append_tree(inside, 1);
             out.append_tree(inside, 2);
             out.close_group(open, Span{SPAN_CALL_SITE});
         },
         "=0 [ =3 =4 ] "},
        {"a tree more: each tree by handle",
         [](const TokenStream& inside, TokenStream& out) {
             size_t open = out.open_group(Delimiter::Bracket, Span{SPAN_CALL_SITE}, Span{SPAN_CALL_SITE});
             for (size_t i = 1; i + 1 < inside.size(); i = inside.tree_end(i)) out.append_tree(inside, i);
             out.push_ident("z", Span{SPAN_CALL_SITE});
             out.close_group(open, Span{SPAN_CALL_SITE});
         },
         "=0 [ =3 =4 =5 z ] "},
    };
    for (const Case& c : cases) {
        BridgeSimulator sim(in.args, in.item);
        const Response r = run_with(sim, [&](const TokenStream&, const TokenStream& item) {
            Cursor paren = Cursor::over(item);
            paren.bump();
            const TokenStream& inside = *paren.inside().stream;
            TokenStream out;
            out.append_tree(item, 0);
            c.write(inside, out);
            return out;
        });
        ASSERT_EQ(r.status, STATUS_OK) << c.what << ": " << r.text;
        EXPECT_EQ(shape_of(r), c.shape) << c.what;
    }
}

TEST(WireRun, TheSpecializersCopiesCrossOnce) {
    Input in("\"sse2\", \"avx2\", \"avx2,fma\"",
             "mod m { pub fn f<T: Copy>(x: &[T], s: u32) -> u32 { s } pub fn g(x: &[u32; 4]) -> u32 { x[0] } }");
    BridgeSimulator sim(in.args, in.item);
    const Response r = parse_response(sim.call(ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE).response);
    ASSERT_EQ(r.status, STATUS_OK) << r.text;
    // Records per copy (each copy's module ends where the depth is back at
    // the top), and the Again records among them.
    // Also per copy, the function bodies (groups right inside the module)
    // that are two Again records and the `unsafe` block alone: the
    // attribute that enables the copy's features, kept from the copy's
    // first function, and the inner function, kept from the first copy;
    // then the block's keyword and braces, at the copy's own literal, around
    // the call, also kept from the first copy.
    const uint32_t repeated_body[] = {KIND_AGAIN, KIND_AGAIN, KIND_IDENT, KIND_OPEN,
                                      KIND_AGAIN, KIND_CLOSE, KIND_CLOSE};
    const size_t body_records = sizeof repeated_body / sizeof repeated_body[0];
    std::vector<size_t> records(1, 0), again(1, 0), repeated_bodies(1, 0);
    int depth = 0;
    for (size_t i = 0; i < r.records.size(); ++i) {
        const uint32_t k = kind_of(r.records[i]);
        ++records.back();
        again.back() += k == KIND_AGAIN;
        if (k == KIND_OPEN && depth == 1 && i + body_records < r.records.size()) {
            bool repeated = true;
            for (size_t j = 0; j < body_records; ++j)
                repeated = repeated && kind_of(r.records[i + 1 + j]) == repeated_body[j];
            repeated_bodies.back() += repeated;
        }
        depth += k == KIND_OPEN ? 1 : k == KIND_CLOSE ? -1 : 0;
        if (k == KIND_CLOSE && depth == 0) {
            records.push_back(0);
            again.push_back(0);
            repeated_bodies.push_back(0);
        }
    }
    ASSERT_EQ(records.size(), 4u);  // three copies, nothing after
    // Each number's last Again, and only that, lets the bridge forget it.
    std::vector<int> last_again;
    for (size_t k = 0; k < r.records.size(); ++k) {
        const Record& rec = r.records[k];
        if (kind_of(rec) != KIND_AGAIN) continue;
        if (rec.a >= last_again.size()) last_again.resize(rec.a + 1, -1);
        last_again[rec.a] = static_cast<int>(k);
    }
    for (size_t k = 0; k < r.records.size(); ++k) {
        const Record& rec = r.records[k];
        if (kind_of(rec) != KIND_AGAIN) continue;
        EXPECT_EQ(rec.has_flag(FLAG_LAST_USE), last_again[rec.a] == static_cast<int>(k)) << k;
    }
    // The second and third copies name most of what they share with the
    // first instead of sending it again.
    for (size_t copy : {1, 2}) {
        EXPECT_LT(2 * records[copy], records[0]) << copy;
        EXPECT_GE(again[copy], 4u) << copy;
        EXPECT_EQ(repeated_bodies[copy], 1u) << copy;
    }
    EXPECT_EQ(repeated_bodies[0], 0u);
    // Their records are the first copy's, texts and all: the texts they add
    // are their names, the words of the attribute their first function
    // writes anew and each function's `unsafe`.
    Input one("\"sse2\"", "mod m { pub fn f<T: Copy>(x: &[T], s: u32) -> u32 { s } pub fn g(x: &[u32; 4]) -> u32 { x[0] } }");
    BridgeSimulator one_sim(one.args, one.item);
    const Response first = parse_response(one_sim.call(ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE).response);
    ASSERT_EQ(first.status, STATUS_OK) << first.text;
    EXPECT_LE(r.text.size(), first.text.size() + std::string("m_avx2 m_avx2_fma").size() +
                                 2 * std::string("target_featureenable").size() +
                                 2 * 2 * std::string("unsafe").size());
}

// Each optional pass of the encoder only makes the response cheaper: with
// it off the bridge builds the same tokens with the same spans, and the
// records that the pass writes are gone.
TEST(WireRun, EveryOptionalPassChangesTheRecordsAndNotTheTokens) {
    const MacroCase calls[] = {
        {ENTRY_UNSAFE_TARGET_FEATURE, "\"avx2\"",
         "mod m { fn f(x: u8) -> u8 { x } fn g(y: [u8; 2]) { #![allow(a)] y; } struct S(u8); }"},
        {ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE, "\"sse2\", \"avx2\", \"avx2,fma\"",
         "pub mod m { #[inline] pub fn f<T: Copy>(a: &[T], b: u32) -> u32 { b } "
         "#[for_target_feature(\"avx2\")] const A: u8 = 1; pub fn g(x: &[u32; 4]) -> u32 { x[0] } }"},
        {ENTRY_TARGET_FEATURE_DISPATCH, "\"avx2\", \"sse2\"", "pub mod m { pub fn f(x: u32) -> u32 { x + 1 } }"},
    };
    // The records a pass writes. With reuse off only the lazy groups come
    // back by handle, fewer of them.
    const struct {
        const char* off;
        bool (*writes)(const Record&);
    } passes[] = {
        {"reuse", [](const Record& r) { return kind_of(r) == KIND_ORIGINAL || kind_of(r) == KIND_CONTENTS; }},
        {"repeats", [](const Record& r) { return kind_of(r) == KIND_KEEP || kind_of(r) == KIND_AGAIN; }},
    };
    auto encode = [](const Input& in, uint32_t entry, const EncodePasses& with, TokenStream& rebuilt) {
        BridgeSimulator sim(in.args, in.item, in.source.context().call_site);
        const ResponseBytes bytes =
            run(sim.request().data(), sim.request().size(), sim.bridge(), macro_with_code(entry)->function, with);
        const std::vector<uint8_t> response(bytes.data(), bytes.data() + bytes.size());
        std::string error;
        EXPECT_TRUE(sim.rebuild(response, rebuilt, error)) << error;
        return parse_response(response);
    };
    for (const auto& pass : passes) {
        size_t on = 0, off = 0;
        for (const auto& call : calls) {
            Input in(call.args, call.item);
            TokenStream all, without;
            const Response all_on = encode(in, call.entry, EncodePasses{}, all);
            const Response one_off = encode(in, call.entry, EncodePasses::all_but(pass.off), without);
            ASSERT_EQ(one_off.status, STATUS_OK) << pass.off << ": " << one_off.text;
            EXPECT_EQ(words_of(without, true), words_of(all, true)) << pass.off << ": " << call.item;
            EXPECT_EQ(leaves(without), leaves(all)) << pass.off << ": " << call.item;
            on += std::count_if(all_on.records.begin(), all_on.records.end(), pass.writes);
            off += std::count_if(one_off.records.begin(), one_off.records.end(), pass.writes);
        }
        EXPECT_GT(on, off) << pass.off;
        if (std::string_view(pass.off) == "repeats") {
            EXPECT_EQ(off, 0u);
        }
    }
}

TEST(WireRun, DeepNestingNeedsNoStack) {
    constexpr int kDepth = 100000;
    std::string text(kDepth, '[');
    text += "x";
    text += std::string(kDepth, ']');
    Input in("", text);
    BridgeSimulator sim(in.args, in.item);
    const Response same = run_with(sim, [](const TokenStream&, const TokenStream& item) { return item; });
    ASSERT_EQ(same.status, STATUS_OK);
    ASSERT_EQ(same.records.size(), 1u);
    EXPECT_EQ(kind_of(same.records[0]), KIND_ORIGINAL);

    // Walking to the bottom fetches every level, and a change there
    // rebuilds every group around it.
    const Response changed = run_with(sim, [](const TokenStream&, const TokenStream& item) {
        Cursor c = Cursor::over(item);
        for (int i = 0; i < kDepth; ++i) c = c.inside();
        TokenStream out = expanded(item);
        out.rename_ident(kDepth, "y");
        return out;
    });
    ASSERT_EQ(changed.status, STATUS_OK) << changed.text;
    ASSERT_EQ(changed.records.size(), size_t{2} * kDepth + 1);
    EXPECT_EQ(kind_of(changed.records[kDepth]), KIND_IDENT);
    EXPECT_EQ(kind_of(changed.records[0]), KIND_OPEN);
}

}  // namespace
}  // namespace tf::wire
