// The wire format between the Rust bridge (src/bridge/) and the engine.
// This comment is the one definition; src/bridge/wire.rs mirrors it.
//
// Every buffer is a sequence of 32-bit words in native byte order (both
// sides live in one process), followed by a pool of UTF-8 text bytes.
//
// Request (Rust -> engine):
//   RequestHeader  { magic = kRequestMagic, version = kWireVersion,
//                    args_records, item_records, text_bytes }
//   Record[args_records]   the attribute's argument stream
//   Record[item_records]   the annotated item's stream
//   u8[text_bytes]         text pool
//
// Response (engine -> Rust):
//   ResponseHeader { magic = kResponseMagic, status, records, text_bytes }
//   Record[records]        the output stream (status Ok only)
//   u8[text_bytes]         text pool; for status Failed, the message
//
// Record { tag, span, a, b }. The low byte of `tag` is the RecordKind, bits
// 8..15 are flags:
//   Ident    span = ident span;  a, b = offset, length of the name in the
//            pool, without r#; flag kRawIdent when written r#name
//   Punct    span = punct span;  a = the character;  flag kJoint
//   Literal  span = literal span; a, b = offset, length of its source text
//   Open     span = open delimiter; a = whole group's span;
//            flags = Delimiter (0 paren, 1 bracket, 2 brace, 3 none)
//   Close    span = close delimiter; flags = Delimiter
//   Original (response only) a = handle: the input token tree with that
//            handle, reused whole (a leaf, or a group the engine left
//            untouched, so it is not rebuilt token by token)
//
// Spans are indices into the bridge's span table: 0 is the call site, then
// each input tree in preorder adds its span (a leaf) or its open, close and
// whole spans (a group). Handles are not sent: the decoder numbers the
// input's token trees in preorder, the argument stream first, then the item
// (Close records take no number). The encoder compares each output token
// that carries a handle with the input token it names: a leaf that still
// equals it, or a group equal to its input group entry for entry, goes
// back as Original; anything else is sent as a new token.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "parse/diagnostic.h"
#include "tokens/token_stream.h"

namespace tf::wire {

inline constexpr uint32_t kRequestMagic = 0x52465454;   // "TTFR"
inline constexpr uint32_t kResponseMagic = 0x53465454;  // "TTFS"
inline constexpr uint32_t kWireVersion = 1;

enum class RecordKind : uint8_t { Ident = 0, Punct = 1, Literal = 2, Open = 3, Close = 4, Original = 5 };

inline constexpr uint32_t kRawIdent = 1;
inline constexpr uint32_t kJoint = 1;

enum class Status : uint32_t { Ok = 0, Failed = 1 };

struct RequestHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t args_records;
    uint32_t item_records;
    uint32_t text_bytes;
};

struct ResponseHeader {
    uint32_t magic;
    uint32_t status;
    uint32_t records;
    uint32_t text_bytes;
};

struct Record {
    uint32_t tag;
    uint32_t span;
    uint32_t a;
    uint32_t b;
};

static_assert(sizeof(RequestHeader) == 5 * 4);
static_assert(sizeof(ResponseHeader) == 4 * 4);
static_assert(sizeof(Record) == 4 * 4);
static_assert(offsetof(Record, tag) == 0 && offsetof(Record, span) == 4 &&
              offsetof(Record, a) == 8 && offsetof(Record, b) == 12);
static_assert(static_cast<uint8_t>(Delimiter::Parenthesis) == 0 &&
              static_cast<uint8_t>(Delimiter::Bracket) == 1 &&
              static_cast<uint8_t>(Delimiter::Brace) == 2 &&
              static_cast<uint8_t>(Delimiter::None) == 3);

inline uint32_t make_tag(RecordKind kind, uint32_t flags) {
    return static_cast<uint32_t>(kind) | (flags << 8);
}

// The decoded input of one macro call. The handle of a token tree is its
// position in `by_handle`.
struct Request {
    Request() = default;
    Request(const Request&) = delete;  // by_handle points into it
    Request& operator=(const Request&) = delete;

    TokenStream args;
    TokenStream item;
    struct Location {
        const TokenStream* stream;
        uint32_t index;
    };
    std::vector<Location> by_handle;
};

// Fails on a buffer that does not follow the format (a bridge bug).
Result<Unit> decode_request(const uint8_t* data, size_t size, Request& request);

// Encodes the output. A tree whose tokens all still equal the input trees
// their handles name becomes an Original record.
std::vector<uint8_t> encode_response(const TokenStream& output, const Request& request);
std::vector<uint8_t> encode_failure(std::string_view message);

// A whole call: decode, run `entry`, encode. Any exception thrown on the way
// becomes a Failed response; this function itself never throws except
// std::bad_alloc while building that response.
// The context has the call site (span 0) and no source map.
using EntryFunction = TokenStream (*)(const TokenStream& args, const TokenStream& item,
                                      const Context& context);
std::vector<uint8_t> run(const uint8_t* data, size_t size, EntryFunction entry);

}  // namespace tf::wire
