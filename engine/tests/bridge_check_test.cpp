// The checks that the fuzz target applies to every response: they catch each
// kind of fault that would break the compiler bridge, and the text
// convention of the fuzz inputs reads as documented in fuzz/README.md.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abi/abi.h"
#include "abi/wire.h"
#include "bridge_check/expansion_check.h"
#include "bridge_check/macro_call.h"
#include "bridge_simulator.h"
#include "compiler_tokens.h"
#include "tool_support/text_printer.h"

namespace tf::bridge_check {
namespace {

using wire::Record;

// Reads one attribute-plus-item text for the tests below. A text that does not read marks the test
// as failed but does not stop it, so the caller still gets a call to work with.
MacroCall call_of(std::string_view text) {
    auto call = read_macro_call(text);
    EXPECT_TRUE(call.has_value()) << text;
    // Dereferencing an empty optional is undefined behaviour, so a failed read yields a default
    // MacroCall instead.
    return call ? std::move(*call) : MacroCall{};
}

TEST(MacroCallText, SplitsTheAttributeFromTheItemAndReadsInvisibleGroups) {
    const MacroCall call = call_of("#[unsafe_target_feature($(\"avx2\"))]\n$(pub) fn f(x: $(u8)) {}");
    EXPECT_EQ(call.entry, wire::ENTRY_UNSAFE_TARGET_FEATURE);
    // The invisible group counts as tokens of its own: Open, the literal, Close. The literal is
    // therefore at index 1.
    ASSERT_EQ(call.args.size(), 3u);
    EXPECT_EQ(call.args[0].delimiter, Delimiter::None);
    EXPECT_EQ(call.args.text(1), "\"avx2\"");
    // Counted token by token: `$(pub)` gives 3, `fn f` 2, `(x :` 3, `$(u8)` 3, `)` 1 and `{}` 2,
    // which makes 14.
    EXPECT_EQ(call.item.size(), 14u);
    EXPECT_EQ(call.item[0].kind, TokenKind::Open);
    EXPECT_EQ(call.item[0].delimiter, Delimiter::None);
    // The printer leaves no trace of invisible groups, so this text alone could not show that they
    // were read. The checks on kind and delimiter above do that.
    EXPECT_EQ(to_text(call.item), "pub fn f (x : u8) {}");

    const MacroCall bare = call_of("#[unsafe_target_feature_specialize] mod m {}");
    EXPECT_EQ(bare.entry, wire::ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE);
    EXPECT_EQ(call_of("#[target_feature_dispatch(\"avx2\")] mod m {}").entry, wire::ENTRY_TARGET_FEATURE_DISPATCH);
    EXPECT_TRUE(bare.args.empty());
    // Any of the bracket pairs may hold the arguments; braces give the same bare contents as
    // parentheses would.
    EXPECT_EQ(to_text(call_of("#[unsafe_target_feature{1}] x").args), "1");
    // `$` before anything but parentheses stays punctuation.
    EXPECT_EQ(to_text(call_of("#[unsafe_target_feature] $x $[y]").item), "$ x $ [y]");

    // In order: no text, no attribute, an unknown name, an inner attribute, `=` in place of a
    // group, a stray token after the group, a raw name, and an item that does not lex. Each must
    // give no call at all, not a partial one.
    for (const char* text : {"", "fn f() {}", "#[other(\"a\")] fn f() {}", "#![unsafe_target_feature] fn f() {}",
                             "#[unsafe_target_feature = \"a\"] fn f() {}", "#[unsafe_target_feature(a) b] fn f() {}",
                             "#[r#unsafe_target_feature] fn f() {}", "#[unsafe_target_feature] \"unterminated"})
        EXPECT_FALSE(read_macro_call(text).has_value()) << text;
}

// A response made of hand-written records, for the checker to judge.
std::vector<uint8_t> response_of(const std::vector<Record>& records, std::string_view pool,
                                 uint32_t status = 0) {
    // Both counts come from the arguments, so the header agrees with the body by construction. A
    // case that needs a size mismatch has to damage the bytes afterwards.
    const wire::ResponseHeader header{wire::RESPONSE_MAGIC, status, static_cast<uint32_t>(records.size()),
                                      static_cast<uint32_t>(pool.size())};
    // The three parts lie back to back without padding: header, records, pool. The offsets of the
    // copies below follow from this sum and must change with it.
    std::vector<uint8_t> out(sizeof header + records.size() * sizeof(Record) + pool.size());
    std::memcpy(out.data(), &header, sizeof header);
    // An empty vector may return a null data pointer, and memcpy must not be given one even for
    // zero bytes.
    if (!records.empty()) std::memcpy(out.data() + sizeof header, records.data(), records.size() * sizeof(Record));
    std::memcpy(out.data() + sizeof header + records.size() * sizeof(Record), pool.data(), pool.size());
    return out;
}

// Span ids of the input below: `f`, and the open, close and whole spans of
// the parentheses.
const uint32_t kLeaf = wire::span_of(1, wire::SPAN_PART_TREE).id;
// One group handle has three spans, told apart by the part. Handle 2 is the parentheses only as
// long as the input text of the rebuild test keeps its order of trees.
const uint32_t kOpen = wire::span_of(2, wire::SPAN_PART_TREE).id;
const uint32_t kClose = wire::span_of(2, wire::SPAN_PART_CLOSE).id;
const uint32_t kWhole = wire::span_of(2, wire::SPAN_PART_WHOLE).id;

// A record whose content lies in the pool, as `length` bytes from offset `at`. Neither is checked
// here, so that cases can point outside the pool; `span` can be overridden to name an unknown one.
Record text(uint32_t kind, uint32_t at, uint32_t length, uint32_t flags = 0, uint32_t span = kLeaf) {
    return {wire::make_tag(kind, flags), span, at, length};
}
// The character code travels in the record itself, where text records have their pool offset, so
// punctuation needs no pool.
Record punct(uint32_t ch, uint32_t flags = 0) { return {wire::make_tag(wire::KIND_PUNCT, flags), kLeaf, ch, 0}; }
// The delimiter takes the place of the flags in the tag. `kept` is the group's number plus one,
// with 0 for a group that is not kept: the group that `again(0)` would name is opened with 1, and
// that of `again(1)` with 2.
Record open(uint32_t delimiter, uint32_t whole = kWhole, uint32_t kept = 0) {
    return {wire::make_tag(wire::KIND_OPEN, delimiter), kOpen, whole, kept};
}
// `count` is a number of records, not of trees, and takes in everything that follows, nested Keep
// and Again records too. For example, `keep(0, 5), open, close, keep(1, 1), original, again(1)`
// ends exactly at that Again.
Record keep(uint32_t number, uint32_t count) { return {wire::make_tag(wire::KIND_KEEP, 0), 0, number, count}; }
// Takes the plain number, without the plus one that an Open uses. Keeps and kept groups share one
// numbering.
Record again(uint32_t number, uint32_t flags = 0) { return {wire::make_tag(wire::KIND_AGAIN, flags), 0, number, 0}; }
Record close(uint32_t delimiter) { return {wire::make_tag(wire::KIND_CLOSE, delimiter), kClose, 0, 0}; }
Record original(uint32_t handle, uint32_t flags = 0) { return {wire::make_tag(wire::KIND_ORIGINAL, flags), 0, handle, 0}; }
// An Open at the call site, naming no input span.
Record new_open(uint32_t delimiter) { return {wire::make_tag(wire::KIND_OPEN, delimiter), 0, 0, 0}; }
Record contents(uint32_t handle) { return {wire::make_tag(wire::KIND_CONTENTS, 0), 0, handle, 0}; }

// Each row is one response built by hand and rebuilt against the same request. The sound rows
// guard against a checker that is too strict, the others against one that lets a fault through.
TEST(BridgeSimulator, RebuildCatchesEveryFaultThatWouldBreakTheBridge) {
    // Input trees handed over: "a" (handle 0), and in the item: f (1) and
    // ( ) (2); the `x` inside stays with the bridge until asked for.
    const MacroCall call = call_of("#[unsafe_target_feature(\"a\")] f(x)");
    const simulator::BridgeSimulator request(call.args, call.item);
    // The handles in the rows are positions in this list, arguments first and then the item. The
    // test stops here if the count differs, since every row below would then mean something else.
    ASSERT_EQ(request.trees().size(), 3u);
    // The pool is 8 bytes long, so a text of 2 bytes at offset 7 would end at 9 and is refused,
    // while the one at offset 6 just fits.
    const std::string pool = "g1x\"s\"r#";  // g at 0, "1x" at 1, "\"s\"" at 3
    struct Case {
        const char* name;
        std::vector<uint8_t> response;
        // Only a part of the message needs to be given, as it is searched for and not compared
        // whole. Record numbers in it count from 0.
        const char* error;  // "" when sound
    };
    // The sound row must stay first, because its output is checked by index after the loop. Most
    // faulty rows differ from a sound response in one point. In "a Keep over part of a group", the
    // Keep at record 1 covers records 2 and 3, and record 3 is the Close of a group opened before
    // it. In "a Keep past the end of its Keep", the outer one covers records 1 and 2, but the
    // inner one reaches record 3. In "a kept group numbered out of order", number 0 is already
    // taken by the Keep, so the group would have to be number 1, written as 2.
    const Case cases[] = {
        {"sound", response_of({original(2), text(wire::KIND_IDENT, 0, 1, wire::FLAG_RAW), open(2),
                               text(wire::KIND_LITERAL, 3, 3), punct('\'', wire::FLAG_JOINT), close(2), original(0)},
                              pool),
         ""},
        {"empty", response_of({}, ""), ""},
        {"contents of a group", response_of({new_open(1), contents(2), close(1)}, ""), ""},
        {"contents of a leaf", response_of({new_open(1), contents(1), close(1)}, ""),
         "record 1: Contents of a handle that is not a group"},
        {"an Original that claims to give its tree away", response_of({original(1, wire::FLAG_LAST_USE)}, ""),
         "record 0: unknown flags on an Original record"},
        {"handle out of range", response_of({original(3)}, ""), "record 0: unknown handle 3"},
        {"span out of range", response_of({text(wire::KIND_IDENT, 0, 1, 0, 7)}, pool), "record 0: unknown span id 7"},
        {"whole span out of range", response_of({open(0, 9), close(0)}, ""), "record 0: unknown span id on an Open"},
        {"unclosed group", response_of({open(1), original(1)}, ""), "unclosed group"},
        {"close without open", response_of({original(1), close(0)}, ""), "record 1: Close without Open"},
        {"close of another delimiter", response_of({open(1), close(2)}, ""), "record 1: Close does not match"},
        {"unknown delimiter", response_of({open(4), close(4)}, ""), "record 0: unknown delimiter 4"},
        {"identifier starting with a digit", response_of({text(wire::KIND_IDENT, 1, 2)}, pool),
         "record 0: `1x` is not an identifier"},
        {"raw identifier that cannot be raw",
         response_of({text(wire::KIND_IDENT, 0, 4, wire::FLAG_RAW)}, "self"), "`r#self` is not an identifier"},
        {"identifier with the r# written in", response_of({text(wire::KIND_IDENT, 6, 2)}, pool + "x"),
         "is not an identifier"},
        {"empty identifier", response_of({text(wire::KIND_IDENT, 0, 0)}, pool), "`` is not an identifier"},
        {"identifier that is not UTF-8", response_of({text(wire::KIND_IDENT, 0, 2)}, "a\xff"), "is not an identifier"},
        {"unterminated literal", response_of({text(wire::KIND_LITERAL, 3, 2)}, pool), "`\"s` is not a literal"},
        {"identifier as a literal", response_of({text(wire::KIND_LITERAL, 0, 1)}, pool), "`g` is not a literal"},
        {"two literals in one", response_of({text(wire::KIND_LITERAL, 0, 3)}, "1 2"), "is not a literal"},
        {"text outside the pool", response_of({text(wire::KIND_LITERAL, 7, 2)}, pool), "text outside the pool"},
        {"letter as punctuation", response_of({punct('a')}, ""), "record 0: 97 is not a punctuation character"},
        {"non-ASCII punctuation", response_of({punct(0x2013)}, ""), "is not a punctuation character"},
        {"unknown flag", response_of({punct(';', 2)}, ""), "record 0: unknown flags"},
        {"unknown kind", response_of({{0x7F, 1, 0, 0}}, ""), "record 0: unknown record kind 127"},
        {"kept trees again",
         response_of({keep(0, 2), original(1), original(0), again(0), open(0, kWhole, 2), original(1), close(0),
                      again(1), again(0)},
                     ""),
         ""},
        {"kept trees of every kind, nested",
         response_of({keep(0, 5), open(0), close(0), keep(1, 1), original(1), again(1), original(0), again(0)}, ""),
         ""},
        {"a Keep over part of a group", response_of({open(0), keep(0, 2), original(1), close(0), original(1)}, ""),
         "record 3: a Keep over part of a group"},
        {"a Keep past the end of its Keep", response_of({keep(0, 2), keep(1, 2), original(1), original(0)}, ""),
         "record 1: a Keep past the end of the Keep around it"},
        {"a Keep right after a joint punctuation", response_of({punct('.', wire::FLAG_JOINT), keep(0, 1), punct('.')}, ""),
         "record 1: a stream right after a joint punctuation"},
        {"kept trees again right after a joint punctuation",
         response_of({keep(0, 1), punct('.', wire::FLAG_JOINT), again(0)}, ""),
         "record 2: a stream right after a joint punctuation"},
        {"a Keep past the last record", response_of({keep(0, 2), original(1)}, ""), "record 0: a Keep past the last"},
        {"a Keep numbered out of order", response_of({keep(1, 1), original(1)}, ""), "record 0: a Keep numbered out"},
        {"a kept group numbered out of order", response_of({keep(0, 1), original(1), open(0, kWhole, 1), close(0)}, ""),
         "record 2: a kept group numbered out of order"},
        {"Again before its group is complete", response_of({open(0, kWhole, 1), again(0), close(0)}, ""),
         "record 1: Again names what is not kept"},
        {"Again of nothing kept", response_of({again(0)}, ""), "record 0: Again names what is not kept"},
        {"Again after the last Again",
         response_of({keep(0, 1), original(1), again(0, wire::FLAG_LAST_USE), again(0)}, ""),
         "record 3: Again names what is not kept"},
        {"engine failure", response_of({}, "internal engine failure: boom", 1), "engine failure: internal engine"},
        {"truncated", [&] {
             // Cutting the last byte after the header is written leaves the header promising one
             // byte more than there is.
             auto r = response_of({original(1)}, "");
             r.pop_back();
             return r;
         }(),
         "response size does not match its header"},
    };
    for (const Case& c : cases) {
        // Output and error are fresh for each row, so nothing left by an earlier row can satisfy
        // the checks.
        TokenStream out;
        std::string error;
        const bool ok = request.rebuild(c.response, out, error);
        if (*c.error == '\0') {
            EXPECT_TRUE(ok) << c.name << ": " << error;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            // A refused response must leave no partial output. "close without open" shows this, as
            // its record 0 is sound and the fault comes only at record 1.
            EXPECT_TRUE(out.empty()) << c.name;
        }
    }
    // The sound response rebuilt, input trees copied whole.
    TokenStream sound;
    std::string error;
    ASSERT_TRUE(request.rebuild(cases[0].response, sound, error)) << error;
    // The `x` inside the parentheses appears although it has no handle yet: an Original of a group
    // brings its contents along. Delimiter 2 prints as braces, and the raw flag as `r#`.
    EXPECT_EQ(to_text(sound), "(x) r#g { \"s\" ' } \"a\"");
}

// A faulty engine may ask for what the bridge never handed out, or for the
// wrong thing of a tree: the simulator refuses like the bridge, without
// reading out of bounds, and keeps a record for the checks to report.
TEST(BridgeSimulator, RefusesAndRecordsRequestsThatNameNothing) {
    // Handed over: "a" (0), f (1), ( ) (2); `x` only once the group is asked for.
    const MacroCall call = call_of("#[unsafe_target_feature(\"a\")] f(x)");
    // Not const, unlike the simulator of the test above: answering a group request hands out new
    // handles, and refusals are recorded.
    simulator::BridgeSimulator sim(call.args, call.item);
    const tf_bridge& bridge = *sim.bridge();
    // Declared outside the loop so that the answer to the last request can still be read after it.
    const uint8_t* data = nullptr;
    size_t size = 0;
    const struct {
        bool group;  // the group callback, else the text callback
        uint32_t handle;
        int status;
        const char* refused;  // "" when answered
    } cases[] = {
        {false, 3, wire::CALLBACK_FAILED, "the text of handle 3, which names no tree handed out"},
        {true, 0xFFFFFFFF, wire::CALLBACK_FAILED, "the contents of handle 4294967295, which names no tree handed out"},
        {true, 1, wire::CALLBACK_FAILED, "the contents of handle 1, which is not a delimited group"},
        {false, 2, wire::CALLBACK_FAILED, "the text of handle 2, which is neither an identifier nor a literal"},
        {true, 2, wire::CALLBACK_OK, ""},
        {false, 3, wire::CALLBACK_OK, ""},  // `x`, handed out by the answer above
    };
    // Filled in the order of the requests and compared as a whole, so a missing, extra or
    // misplaced refusal fails the test.
    std::vector<std::string> expected;
    // All rows use one simulator and their order matters. Handle 3 is refused in the first row and
    // answered in the last, because the request for the contents of group 2 in between hands out
    // `x` as handle 3.
    for (const auto& c : cases) {
        const int status = c.group ? bridge.group(bridge.context, c.handle, &data, &size)
                                   : bridge.text(bridge.context, c.handle, &data, &size);
        EXPECT_EQ(status, c.status) << c.handle;
        if (*c.refused != '\0') expected.push_back(c.refused);
    }
    // The length comes from `size`; nothing here relies on a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "x");
    EXPECT_EQ(sim.refused_requests(), expected);
}

TEST(BridgeSimulator, AcceptsTheTokensTheCompilerAccepts) {
    using simulator::is_valid_identifier, simulator::is_valid_literal;
    // U+F906 is not in NFC; the compiler keeps such a name as its NFC form.
    for (const char* name : {"x", "_", "_x1", "fn", "Self", "\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5", "s\xEF\xA4\x86"})
        EXPECT_TRUE(is_valid_identifier(name, false)) << name;
    // Keywords and ordinary names alike may be raw.
    for (const char* name : {"match", "r", "\xC3\xA9"}) EXPECT_TRUE(is_valid_identifier(name, true)) << name;
    for (const char* name : {"1", "a-b", "a b", "'a", "\xE2\x82\xAC"}) EXPECT_FALSE(is_valid_identifier(name, false)) << name;
    // `_` and `Self` are accepted above as plain identifiers, so here it is the raw flag alone
    // that turns the answer.
    for (const char* name : {"_", "self", "Self", "super", "crate"}) EXPECT_FALSE(is_valid_identifier(name, true)) << name;

    for (const char* lit : {"1", "-1", "-1.5e3", "0x1Fu8", "\"a\\n\"", "r#\"a\"#", "b\"x\"", "'c'", "b'c'", "\"s\"suffix"})
        EXPECT_TRUE(is_valid_literal(lit)) << lit;
    // The whole text must be one literal, with no space, comment or second token around it. A
    // single minus may stand directly before a number, but not before a string, twice, or with a
    // space after it.
    for (const char* lit : {"", "x", " 1", "1 ", "--1", "-\"a\"", "- 1", "\"a", "1 2", "// c", "1 // c"})
        EXPECT_FALSE(is_valid_literal(lit)) << lit;
}

TEST(ExpansionCheck, NamesTheInputsThatHoldNoMacroError) {
    struct Case {
        const char* text;
        // The answer expected from `holds_no_macro_error`, which tells for which inputs an
        // expansion without a compile error can be demanded.
        bool clean;
    };
    // Many rows come in pairs that differ in little. `const fn` gives false but `const unsafe fn`
    // true, and so do `&self` and a tuple pattern without and with `unsafe`. A raw string and an
    // empty invisible group are fine as arguments; a suffix, a byte string or a second feature
    // string is not. `struct S;` is accepted inside a module but not as the item itself, and a
    // `const fn` two modules deep still makes the whole input false.
    const Case cases[] = {
        {"#[unsafe_target_feature(\"avx2\")] pub fn f<T>(x: T, _: u8) -> T { x }", true},
        {"#[unsafe_target_feature($(\"avx2\") $())] /// doc\n fn f(mut x: u8) {}", true},
        {"#[unsafe_target_feature(r\"avx2\")] const unsafe fn f(&self, (a, b): (u8, u8)) {}", true},
        {"#[unsafe_target_feature(\"avx2\")] const fn f() {}", false},
        {"#[unsafe_target_feature(\"avx2\")] fn f(&self) {}", false},
        {"#[unsafe_target_feature(\"avx2\")] fn f((a, b): (u8, u8)) {}", false},
        {"#[unsafe_target_feature(\"avx2\")] #[inline] fn f() {}", false},
        {"#[unsafe_target_feature(\"avx2\")] fn r#f() {}", false},
        {"#[unsafe_target_feature(\"avx2\")] fn f() { compile_error!(\"mine\") }", false},
        {"#[unsafe_target_feature(\"avx2\"x)] fn f() {}", false},
        {"#[unsafe_target_feature(b\"avx2\")] fn f() {}", false},
        {"#[unsafe_target_feature(\"avx2\", \"sse2\")] fn f() {}", false},
        {"#[unsafe_target_feature(\"avx2\")] mod m { use x::y; fn f() {} struct S; mod n { fn g(_: u8) {} } }", true},
        {"#[unsafe_target_feature(\"avx2\")] mod m { mod n { const fn g() {} } }", false},
        {"#[unsafe_target_feature(\"avx2\")] mod m { impl S {} }", false},
        {"#[unsafe_target_feature(\"avx2\")] mod m;", false},
        {"#[unsafe_target_feature(\"avx2\")] struct S;", false},
        {"#[unsafe_target_feature_specialize(\"avx2\")] fn f() {}", false},
    };
    for (const Case& c : cases) EXPECT_EQ(holds_no_macro_error(call_of(c.text)), c.clean) << c.text;
}

// The seed corpus and every input that the fuzzer ever found at fault:
// each must be a macro call and pass every check, with or without clang.
TEST(ExpansionCheck, SeedsAndRegressionsPass) {
    namespace fs = std::filesystem;
    size_t count = 0, clean = 0;
    for (const char* dir : {"seeds", "regressions"}) {
        const fs::path root = fs::path(TF_SOURCE_DIR) / "fuzz" / dir;
        // This form of the iterator throws if the directory does not exist, so a missing corpus
        // cannot pass unnoticed. It does not enter subdirectories.
        for (const auto& entry : fs::directory_iterator(root)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".rs") continue;
            // Binary mode keeps the line endings as they are in the file, so the reader sees the
            // exact bytes on every platform.
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first argument keep this from being parsed as a
            // function declaration.
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto call = read_macro_call(text);
            if (!call) {
                // Reports the file and goes on, so one run names every bad input. Such a file is
                // not counted below.
                ADD_FAILURE() << entry.path() << " is not a macro call";
                continue;
            }
            // An empty string means that every check passed; otherwise the text says what went
            // wrong and is printed with the path.
            EXPECT_EQ(check_expansion(*call), "") << entry.path();
            ++count;
            clean += holds_no_macro_error(*call);
        }
    }
    // Without a lower bound, empty directories would let the loop pass without checking anything.
    // At least 101 inputs must have been read as macro calls.
    EXPECT_GT(count, 100u);
    // Enough of them to exercise the no-compile-error property.
    EXPECT_GT(clean, 10u);
}

}  // namespace
}  // namespace tf::bridge_check
