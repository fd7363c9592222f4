// New call-site tokens go back as runs of source text that the bridge hands
// to the compiler's lexer: what lexes back to the very same tokens is in a
// run, everything else stays a record of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "abi/wire.h"
#include "bridge_simulator.h"
#include "source_fixture.h"

namespace tf::wire {
namespace {

constexpr Span kCallSite{SPAN_CALL_SITE};
// An input tree's span, as the engine writes it on the wire.
const Span kInput = span_of(0, SPAN_PART_TREE);

// Every token with its text, spacing and span: what a run must keep. The
// spans through `span_of`, so that wire ids and rebuilt spans compare.
template <class SpanOf>
std::string described(const TokenStream& s, SpanOf span_of) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const Token& t = s[i];
        switch (t.kind) {
        case TokenKind::Ident: out += (t.raw ? "r#" : "") + std::string(s.text(i)); break;
        case TokenKind::Literal: out += std::string(s.text(i)); break;
        case TokenKind::Punct:
            out += static_cast<char>(t.text_offset);
            if (t.spacing == Spacing::Joint) out += '~';
            break;
        case TokenKind::Open: out += "([{<"[static_cast<int>(t.delimiter)]; break;
        case TokenKind::Close: out += ")]}>"[static_cast<int>(t.delimiter)]; break;
        }
        out += "@" + std::to_string(span_of(t.span).id) + " ";
    }
    return out;
}

// The records' kinds: T for a text run, else i p l ( ).
std::string shape(const std::vector<uint8_t>& bytes) {
    ResponseHeader h{};
    std::memcpy(&h, bytes.data(), sizeof h);
    std::string out;
    for (uint32_t r = 0; r < h.records; ++r) {
        Record rec{};
        std::memcpy(&rec, bytes.data() + sizeof h + r * sizeof rec, sizeof rec);
        out += "ipl()=.T"[rec.tag & 0xFF];
    }
    return out;
}

TEST(TextRuns, CallSiteTokensCrossAsTextThatLexesBackTheSame) {
    // Builders for what the lexer cannot write: spacing, literal texts and
    // spans of the engine's own choosing.
    using Build = void (*)(TokenStream&);
    const struct {
        const char* what;
        Build build;
        const char* shape;
    } cases[] = {
        {"an attribute, nested groups and all",
         [](TokenStream& s) {
             s.push_punct('#', Spacing::Alone, kCallSite);
             size_t b = s.open_group(Delimiter::Bracket, kCallSite, kCallSite);
             s.push_ident("inline", kCallSite);
             size_t p = s.open_group(Delimiter::Parenthesis, kCallSite, kCallSite);
             s.push_ident("always", kCallSite);
             s.close_group(p, kCallSite);
             s.close_group(b, kCallSite);
         },
         "T"},
        {"joint punctuation before punctuation, raw names, literals",
         [](TokenStream& s) {
             s.push_ident("a", kCallSite);
             s.push_punct(':', Spacing::Joint, kCallSite);
             s.push_punct(':', Spacing::Alone, kCallSite);
             s.push_ident("match", kCallSite, true);
             s.push_punct('=', Spacing::Alone, kCallSite);
             s.push_punct('=', Spacing::Alone, kCallSite);
             s.push_literal("\"x\"", kCallSite);
             s.push_literal("1u8", kCallSite);
         },
         "T"},
        {"a joint punctuation before an identifier ends the run before it",
         [](TokenStream& s) {
             s.push_ident("a", kCallSite);
             s.push_ident("b", kCallSite);
             s.push_ident("c", kCallSite);
             s.push_punct('=', Spacing::Joint, kCallSite);
             s.push_ident("d", kCallSite);
         },
         "Tpi"},
        {"`//` and `/*` would start comments",
         [](TokenStream& s) {
             s.push_punct('/', Spacing::Joint, kCallSite);
             s.push_punct('/', Spacing::Joint, kCallSite);
             s.push_punct('*', Spacing::Alone, kCallSite);
         },
         "ppp"},
        {"a lifetime and a negative literal",
         [](TokenStream& s) {
             s.push_punct('\'', Spacing::Joint, kCallSite);
             s.push_ident("a", kCallSite);
             s.push_literal("-1", kCallSite);
         },
         "pil"},
        {"a group with a token of another span inside, and an invisible group",
         [](TokenStream& s) {
             size_t p = s.open_group(Delimiter::Parenthesis, kCallSite, kCallSite);
             s.push_ident("x", kInput);
             s.push_ident("y", kCallSite);
             s.push_ident("z", kCallSite);
             s.push_ident("w", kCallSite);
             s.close_group(p, kCallSite);
             size_t n = s.open_group(Delimiter::None, kCallSite, kCallSite);
             s.push_ident("v", kCallSite);
             s.close_group(n, kCallSite);
         },
         "(iT)(i)"},
        {"short runs of plain tokens are not worth a call",
         [](TokenStream& s) {
             s.push_ident("a", kCallSite);
             s.push_punct(',', Spacing::Alone, kCallSite);
             s.push_ident("x", kInput);
         },
         "ipi"},
    };
    // The one input tree: the identifier that kInput names.
    TokenStream args, item;
    args.push_ident("q", Span{7});
    for (const auto& c : cases) {
        TokenStream output;
        c.build(output);
        simulator::BridgeSimulator sim(args, item, kCallSite);
        Request request(sim.bridge());
        ASSERT_TRUE(decode_request(sim.request().data(), sim.request().size(), request));
        const ResponseBytes response = encode_response(output, RepeatNotes{}, request);
        const std::vector<uint8_t> bytes(response.data(), response.data() + response.size());
        EXPECT_EQ(shape(bytes), c.shape) << c.what;
        TokenStream rebuilt;
        std::string error;
        ASSERT_TRUE(sim.rebuild(bytes, rebuilt, error)) << c.what << ": " << error;
        auto resolved = [&](Span wire) {
            Span span;
            return sim.resolve(wire.id, span) ? span : Span{UINT32_MAX};
        };
        EXPECT_EQ(described(rebuilt, [](Span s) { return s; }), described(output, resolved)) << c.what;
    }
}

}  // namespace
}  // namespace tf::wire
