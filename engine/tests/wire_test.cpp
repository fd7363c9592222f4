// The engine's side of the bridge: requests decode into streams with the
// right handles and spans, bad buffers are refused, and the response reuses
// exactly the input trees that came back unchanged.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/wire.h"

namespace tf::wire {
namespace {

// A request buffer built the way the Rust bridge builds one.
struct RequestBuilder {
    std::vector<Record> args, item;
    std::string pool;
    uint32_t next_span = 1;  // 0 is the call site

    Record text(RecordKind kind, uint32_t flags, std::string_view s) {
        Record r{make_tag(kind, flags), next_span++, static_cast<uint32_t>(pool.size()),
                 static_cast<uint32_t>(s.size())};
        pool.append(s);
        return r;
    }
    // Tokens written as a tiny language: `name`, `r#name`, `"lit"`, `1`,
    // single punctuation (`+` alone, `+~` joint), `(` `[` `{` `<` (none-
    // delimited) and their closers. Open spans n, close n+1, whole n+2.
    std::vector<Record> tokens(const std::vector<std::string>& words) {
        std::vector<Record> out;
        std::vector<size_t> open;
        for (const std::string& w : words) {
            const std::string closers = ")]}>";
            const std::string openers = "([{<";
            if (w.size() == 1 && openers.find(w[0]) != std::string::npos) {
                const auto d = static_cast<uint32_t>(openers.find(w[0]));
                out.push_back({make_tag(RecordKind::Open, d), next_span, next_span + 2, 0});
                open.push_back(out.size() - 1);
                next_span += 3;
            } else if (w.size() == 1 && closers.find(w[0]) != std::string::npos) {
                const Record o = out[open.back()];
                open.pop_back();
                out.push_back({make_tag(RecordKind::Close, o.tag >> 8), o.span + 1, 0, 0});
            } else if (w[0] == '"' || (w[0] >= '0' && w[0] <= '9')) {
                out.push_back(text(RecordKind::Literal, 0, w));
            } else if (w.rfind("r#", 0) == 0) {
                out.push_back(text(RecordKind::Ident, kRawIdent, w.substr(2)));
            } else if (std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_') {
                out.push_back(text(RecordKind::Ident, 0, w));
            } else {
                out.push_back({make_tag(RecordKind::Punct, w.size() > 1 ? kJoint : 0), next_span++,
                               static_cast<uint32_t>(w[0]), 0});
            }
        }
        return out;
    }
    std::vector<uint8_t> bytes() const {
        RequestHeader h{kRequestMagic, kWireVersion, static_cast<uint32_t>(args.size()),
                        static_cast<uint32_t>(item.size()), static_cast<uint32_t>(pool.size())};
        std::vector<uint8_t> out(sizeof h + (args.size() + item.size()) * sizeof(Record) + pool.size());
        uint8_t* p = out.data();
        std::memcpy(p, &h, sizeof h);
        p += sizeof h;
        for (const auto* v : {&args, &item}) {
            if (!v->empty()) std::memcpy(p, v->data(), v->size() * sizeof(Record));
            p += v->size() * sizeof(Record);
        }
        if (!pool.empty()) std::memcpy(p, pool.data(), pool.size());
        return out;
    }
};

std::vector<uint8_t> request_of(const std::vector<std::string>& args,
                                const std::vector<std::string>& item) {
    RequestBuilder b;
    b.args = b.tokens(args);
    b.item = b.tokens(item);
    return b.bytes();
}

struct Response {
    Status status;
    std::vector<Record> records;
    std::string text;
};

Response parse_response(const std::vector<uint8_t>& bytes) {
    Response r;
    ResponseHeader h;
    EXPECT_GE(bytes.size(), sizeof h);
    std::memcpy(&h, bytes.data(), sizeof h);
    EXPECT_EQ(h.magic, kResponseMagic);
    EXPECT_EQ(bytes.size(), sizeof h + h.records * sizeof(Record) + h.text_bytes);
    r.status = static_cast<Status>(h.status);
    r.records.resize(h.records);
    if (h.records) std::memcpy(r.records.data(), bytes.data() + sizeof h, h.records * sizeof(Record));
    r.text.assign(reinterpret_cast<const char*>(bytes.data()) + sizeof h + h.records * sizeof(Record),
                  h.text_bytes);
    return r;
}

// One line per record: `=H` for Original(H), otherwise the token text with
// `@span`; groups as `(@open,whole` ... `)@close`.
std::string dump(const Response& r) {
    std::string out;
    for (const Record& rec : r.records) {
        if (!out.empty()) out += ' ';
        const auto kind = static_cast<RecordKind>(rec.tag & 0xFF);
        const uint32_t flags = rec.tag >> 8;
        const std::string span = "@" + std::to_string(rec.span);
        switch (kind) {
        case RecordKind::Original: out += "=" + std::to_string(rec.a); break;
        case RecordKind::Ident:
            out += (flags & kRawIdent ? "r#" : "") + r.text.substr(rec.a, rec.b) + span;
            break;
        case RecordKind::Literal: out += r.text.substr(rec.a, rec.b) + span; break;
        case RecordKind::Punct:
            out += std::string(1, static_cast<char>(rec.a)) + (flags & kJoint ? "~" : "") + span;
            break;
        case RecordKind::Open: out += std::string(1, "([{<"[flags]) + span + "," + std::to_string(rec.a); break;
        case RecordKind::Close: out += std::string(1, ")]}>"[flags]) + span; break;
        }
    }
    return out;
}

// The entry under test, settable per test (a plain function pointer is what
// the wire takes).
std::function<TokenStream(const TokenStream&, const TokenStream&)> g_entry;
TokenStream call_entry(const TokenStream& args, const TokenStream& item, const Context& context) {
    EXPECT_EQ(context.call_site, Span{0});
    EXPECT_EQ(context.source_map, nullptr);
    return g_entry(args, item);
}

Response run_with(const std::vector<uint8_t>& request,
                  std::function<TokenStream(const TokenStream&, const TokenStream&)> entry) {
    g_entry = std::move(entry);
    return parse_response(run(request.data(), request.size(), &call_entry));
}

TEST(WireDecode, NumbersTreesInPreorderAcrossBothStreams) {
    const auto bytes = request_of({"\"avx2\""}, {"fn", "r#match", "(", "x", ":~", ":", "<", "u8", ">", ")", "{", "}"});
    Request request;
    ASSERT_TRUE(decode_request(bytes.data(), bytes.size(), request).ok());
    ASSERT_EQ(request.args.size(), 1u);
    EXPECT_EQ(request.args.text(0), "\"avx2\"");
    EXPECT_EQ(request.args[0].handle, 0u);
    EXPECT_EQ(request.args[0].span.id, 1u);

    const TokenStream& item = request.item;
    ASSERT_EQ(item.size(), 12u);
    // fn r#match ( x :~ : < u8 > ) { }
    const uint32_t handles[] = {1, 2, 3, 4, 5, 6, 7, 8, 7, 3, 9, 9};
    for (size_t i = 0; i < item.size(); ++i) EXPECT_EQ(item[i].handle, handles[i]) << i;
    EXPECT_EQ(item.text(1), "match");
    EXPECT_TRUE(item[1].raw);
    EXPECT_EQ(item[4].spacing, Spacing::Joint);
    EXPECT_EQ(item[5].spacing, Spacing::Alone);
    EXPECT_EQ(item[6].delimiter, Delimiter::None);
    // The paren group: open span 4, close 5, whole 6, contents after them.
    EXPECT_EQ(item[2].kind, TokenKind::Open);
    EXPECT_EQ(item[2].span.id, 4u);
    EXPECT_EQ(item[2].whole_span.id, 6u);
    EXPECT_EQ(item[9].span.id, 5u);
    EXPECT_EQ(item[2].extent, 7u);
    ASSERT_EQ(request.by_handle.size(), 10u);
    EXPECT_EQ(request.by_handle[0].stream, &request.args);
    EXPECT_EQ(request.by_handle[9].stream, &request.item);
    EXPECT_EQ(request.by_handle[9].index, 10u);
}

TEST(WireDecode, RefusesMalformedBuffers) {
    auto good = [] {
        RequestBuilder b;
        b.item = b.tokens({"(", "x", ")"});
        return b;
    };
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        const char* message;
    };
    const Case cases[] = {
        {"short header", [] { return std::vector<uint8_t>(7, 0); }, "short header"},
        {"bad magic",
         [&] {
             auto v = good().bytes();
             v[0] ^= 1;
             return v;
         },
         "bad magic"},
        {"truncated",
         [&] {
             auto v = good().bytes();
             v.pop_back();
             return v;
         },
         "size does not match the header"},
        {"text outside pool",
         [&] {
             auto b = good();
             b.item[1].b = 100;
             return b.bytes();
         },
         "text outside the pool"},
        {"close without open",
         [&] {
             auto b = good();
             b.item.erase(b.item.begin());
             return b.bytes();
         },
         "Close without Open"},
        {"mismatched close",
         [&] {
             auto b = good();
             b.item[2].tag = make_tag(RecordKind::Close, 2);
             return b.bytes();
         },
         "Close does not match its Open"},
        {"unclosed",
         [&] {
             auto b = good();
             b.item.pop_back();
             return b.bytes();
         },
         "unclosed group"},
        {"group split across streams",
         [&] {
             auto b = good();
             b.args.push_back(b.item[0]);
             b.item.erase(b.item.begin());
             return b.bytes();
         },
         "unclosed group"},
        {"unknown kind",
         [&] {
             auto b = good();
             b.item[1].tag = 9;
             return b.bytes();
         },
         "unknown record kind"},
        {"original in request",
         [&] {
             auto b = good();
             b.item[1].tag = make_tag(RecordKind::Original, 0);
             return b.bytes();
         },
         "unknown record kind"},
        {"punct outside ASCII",
         [&] {
             auto b = good();
             b.item[1] = {make_tag(RecordKind::Punct, 0), 1, 0xE9, 0};
             return b.bytes();
         },
         "punctuation outside ASCII"},
    };
    for (const Case& c : cases) {
        const auto bytes = c.make();
        bool called = false;
        const Response r = run_with(bytes, [&](const TokenStream&, const TokenStream&) {
            called = true;
            return TokenStream();
        });
        EXPECT_EQ(r.status, Status::Failed) << c.name;
        EXPECT_EQ(r.text, std::string("malformed request: ") + c.message) << c.name;
        EXPECT_FALSE(called) << c.name;
    }
}

// Output built by the engine from its input: which trees come back whole.
TEST(WireEncode, ReusesExactlyTheTreesThatCameBackUnchanged) {
    // args: "a" (handle 0, span 1). item: f ( x { y } z ) ;
    // handles: f=1 (=2 x=3 {=4 y=5 z=6 ;=7
    const auto request = request_of({"\"a\""}, {"f", "(", "x", "{", "y", "}", "z", ")", ";~"});
    using Edit = std::function<TokenStream(const TokenStream&, const TokenStream&)>;
    struct Case {
        const char* name;
        Edit edit;
        const char* expected;
    };
    const Case cases[] = {
        {"identity", [](const TokenStream&, const TokenStream& item) { return item; }, "=1 =2 =7"},
        {"args and item swapped",
         [](const TokenStream& args, const TokenStream& item) {
             TokenStream out = item;
             out.append(args);
             return out;
         },
         "=1 =2 =7 =0"},
        {"a group copied twice",
         [](const TokenStream&, const TokenStream& item) {
             TokenStream out;
             out.append_tree(item, 1);
             out.append_tree(item, 1);
             return out;
         },
         "=2 =2"},
        {"renamed ident inside: outer rebuilt, inner group reused",
         [](const TokenStream&, const TokenStream& item) {
             TokenStream out = item;
             out.rename_ident(2, "w");
             return out;
         },
         "=1 (@3,5 w@6 =4 =6 )@4 =7"},
        {"new token appended inside the brace group",
         [](const TokenStream&, const TokenStream& item) {
             TokenStream out;
             std::vector<size_t> open;
             for (size_t i = 0; i < item.size(); ++i) {
                 const Token& t = item[i];
                 if (t.kind == TokenKind::Open) {
                     open.push_back(out.open_group(t.delimiter, t.span, t.whole_span, t.handle));
                 } else if (t.kind == TokenKind::Close) {
                     if (t.delimiter == Delimiter::Brace) out.push_punct('!', Spacing::Alone, Span{0});
                     out.close_group(open.back(), t.span);
                     open.pop_back();
                 } else {
                     out.append(item, i, i + 1);
                 }
             }
             return out;
         },
         "=1 (@3,5 =3 {@7,9 =5 !@0 }@8 =6 )@4 =7"},
        {"two children swapped",
         [](const TokenStream&, const TokenStream& item) {
             TokenStream out;
             out.append_tree(item, 0);
             const size_t g = out.open_group(Delimiter::Parenthesis, item[1].span, item[1].whole_span, item[1].handle);
             out.append_tree(item, 6);  // z
             out.append_tree(item, 3);  // { y }
             out.append_tree(item, 2);  // x
             out.close_group(g, item[7].span);
             return out;
         },
         "=1 (@3,5 =6 =4 =3 )@4"},
        {"a child dropped",
         [](const TokenStream&, const TokenStream& item) {
             TokenStream out;
             const size_t g = out.open_group(Delimiter::Parenthesis, item[1].span, item[1].whole_span, item[1].handle);
             out.append_tree(item, 2);
             out.append_tree(item, 3);
             out.close_group(g, item[7].span);
             return out;
         },
         "(@3,5 =3 =4 )@4"},
        {"spacing changed",
         [](const TokenStream&, const TokenStream& item) {
             TokenStream out;
             out.push_punct(';', Spacing::Alone, item[8].span, item[8].handle);
             return out;
         },
         ";@12"},
        {"span changed",
         [](const TokenStream&, const TokenStream& item) {
             TokenStream out;
             out.push_ident("f", Span{0}, false, item[0].handle);
             out.push_ident("f", item[0].span, true, item[0].handle);
             out.push_ident("f", item[0].span, false, item[0].handle);
             return out;
         },
         "f@0 r#f@2 =1"},
        {"delimiter changed",
         [](const TokenStream&, const TokenStream& item) {
             TokenStream out;
             const size_t g = out.open_group(Delimiter::None, item[3].span, item[3].whole_span, item[3].handle);
             out.append_tree(item, 4);
             out.close_group(g, item[5].span);
             return out;
         },
         "<@7,9 =5 >@8"},
        {"handle out of range is a new token",
         [](const TokenStream&, const TokenStream&) {
             TokenStream out;
             out.push_literal("1u8", Span{2}, 99);
             return out;
         },
         "1u8@2"},
    };
    for (const Case& c : cases) {
        const Response r = run_with(request, c.edit);
        ASSERT_EQ(r.status, Status::Ok) << c.name << ": " << r.text;
        EXPECT_EQ(dump(r), c.expected) << c.name;
    }
}

TEST(WireRun, TurnsEveryExceptionIntoAFailedResponse) {
    const auto request = request_of({}, {"x"});
    const Response a = run_with(request, [](const TokenStream&, const TokenStream&) -> TokenStream {
        throw std::runtime_error("boom");
    });
    EXPECT_EQ(a.status, Status::Failed);
    EXPECT_EQ(a.text, "internal engine failure: boom");
    const Response b = run_with(request, [](const TokenStream&, const TokenStream&) -> TokenStream { throw 7; });
    EXPECT_EQ(b.status, Status::Failed);
    EXPECT_EQ(b.text, "internal engine failure: unknown exception");
}

TEST(WireRun, DeepNestingNeedsNoStack) {
    constexpr int kDepth = 100000;
    std::vector<std::string> words;
    for (int i = 0; i < kDepth; ++i) words.push_back("[");
    words.push_back("x");
    for (int i = 0; i < kDepth; ++i) words.push_back("]");
    const auto request = request_of({}, words);

    const Response same = run_with(request, [](const TokenStream&, const TokenStream& item) { return item; });
    ASSERT_EQ(same.status, Status::Ok);
    EXPECT_EQ(dump(same), "=0");

    // A change at the bottom rebuilds every group around it.
    const Response changed = run_with(request, [](const TokenStream&, const TokenStream& item) {
        TokenStream out = item;
        out.rename_ident(kDepth, "y");
        return out;
    });
    ASSERT_EQ(changed.status, Status::Ok);
    ASSERT_EQ(changed.records.size(), size_t{2} * kDepth + 1);
    EXPECT_EQ(changed.records[kDepth].tag & 0xFF, static_cast<uint32_t>(RecordKind::Ident));
    EXPECT_EQ(changed.records[0].tag & 0xFF, static_cast<uint32_t>(RecordKind::Open));
}

}  // namespace
}  // namespace tf::wire
