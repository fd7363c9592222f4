// The wire format between the Rust bridge (src/bridge/) and the engine. The
// numbers are in abi/wire_table.h, which both sides read; this comment is
// the one description of the records.
//
// Every buffer is a sequence of 32-bit words in native byte order (both
// sides live in one process), a response followed by a pool of UTF-8 text.
// A tag word holds a kind in its low byte and flags from bit FLAG_SHIFT.
//
// Request (bridge -> engine), the top level of both input streams:
//   { REQUEST_MAGIC, WIRE_VERSION, args_records, item_records }
//   TreeRecord[args_records], then TreeRecord[item_records]
// Group answer (the `group` callback), one level of a group's contents:
//   { first_handle, records }  TreeRecord[records]
// Group head answer (the `group_head` callback): a group answer whose last
//   record may be a Rest
// TreeRecord { tag, value }:
//   Ident, Literal   text not sent; the `text` callback gives it on demand
//   Punct            value = the character; flag FLAG_JOINT
//   Group            a delimited group, contents not sent; flags = delimiter
//   Open, Close      an invisible group (flags DELIMITER_NONE), its contents
//                    inline between them, since the grammar looks through it
//   Rest             the trees of a group after those of its head answer,
//                    still with the bridge; the engine holds it as a lazy
//                    brace group it never looks into, and hands it back as an
//                    Original record, which stands for all those trees
// Every record but Close is a token tree and takes the next handle: those
// of the request count from 0, those of an answer from its first_handle,
// which is the number of handles handed out before it.
//
// Response (engine -> bridge):
//   { RESPONSE_MAGIC, status, records, text_bytes }
//   Record[records]   the output stream (status OK only)
//   u8[text_bytes]    text pool; for status FAILED, the message
// Record { tag, span, a, b }:
//   Ident     a, b = offset, length of the name in the pool, without r#;
//             flag FLAG_RAW when written r#name
//   Punct     a = the character; flag FLAG_JOINT
//   Literal   a, b = offset, length of its source text
//   Open      span = open delimiter; a = whole group's span; flags =
//             delimiter; b = 0, or 1 + the number under which the bridge
//             keeps the group it builds (see Again)
//   Close     span = close delimiter, which the bridge does not read (a
//             group it builds takes its Open's `a` for both delimiters);
//             flags = delimiter
//   Contents  a = handle of an input group: all of its trees, as they came
//             (what Original records of each of them, in order, would
//             give), for a new group that holds exactly those
//   Original  a = handle: the input tree with that handle, reused whole (a
//             leaf, or a group that came back untouched, so its contents
//             are neither sent nor rebuilt); flag FLAG_REST when the handle
//             is a Rest's, which stands for several trees
//   Keep      a = number, b = count: the trees of the next `count`
//             records, complete sibling trees of any kind (nested Keep and
//             Again records among them), which the bridge keeps under that
//             number, as one stream, as well as placing them. A kept run
//             never begins right after a joint punctuation, which the
//             compiler would glue to the run's first tree alone
//   Again     a = number: the trees kept under that number, once more
//             (abi/repeats.h says which output repeats); flag
//             FLAG_LAST_USE on the last Again of the number, after which
//             the bridge need not keep them. Kept groups and runs are
//             numbered from 0 in the order their Open or Keep records come
//
// The contract, which every decoder must take: Ident, Punct, Literal, Open,
// Close, and Original (a lazy group and a Rest only ever go back so, since
// their trees never crossed). The rest are optimisations that the encoder
// writes only with its optional passes on (abi/encode_passes.h), each of
// which the bridge builds into the same tokens as the contract records
// they replace: Contents and the Original of a leaf or a rebuilt group
// (reuse), Keep and Again (repeats).
//
// Spans are ids: SPAN_CALL_SITE, or (handle + 1) << SPAN_PART_BITS | part,
// the part naming a leaf's span or a group's open delimiter (TREE), its
// close delimiter (CLOSE) or the whole group (WHOLE). The bridge looks a
// span up only when an output token carries it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "abi/abi.h"
#include "abi/encode_passes.h"
#include "context.h"
#include "base/diagnostic.h"
#include "repeat_notes.h"
#include "tokens/token_stream.h"

namespace tf::wire {

#define TF_WIRE(name, value) inline constexpr uint32_t name = value;
#include "abi/wire_table.h"
#undef TF_WIRE
#define TF_MACRO(name, constant, code, arguments) inline constexpr uint32_t ENTRY_##constant = code;
#include "abi/macro_table.h"
#undef TF_MACRO

struct RequestHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t args_records;
    uint32_t item_records;
};

struct GroupHeader {
    uint32_t first_handle;
    uint32_t records;
};

// A tag's kind (its low byte) and flags (the bits from FLAG_SHIFT).
inline uint32_t kind_of_tag(uint32_t tag) { return tag & 0xFF; }
inline uint32_t flags_of_tag(uint32_t tag) { return tag >> FLAG_SHIFT; }

struct TreeRecord {
    uint32_t tag;
    uint32_t value;

    uint32_t kind() const { return kind_of_tag(tag); }
    uint32_t flags() const { return flags_of_tag(tag); }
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

    uint32_t kind() const { return kind_of_tag(tag); }
    uint32_t flags() const { return flags_of_tag(tag); }
    bool has_flag(uint32_t flag) const { return (flags() & flag) != 0; }
};

static_assert(sizeof(RequestHeader) == REQUEST_HEADER_WORDS * 4);
static_assert(sizeof(GroupHeader) == GROUP_HEADER_WORDS * 4);
static_assert(sizeof(TreeRecord) == TREE_RECORD_WORDS * 4);
static_assert(sizeof(ResponseHeader) == RESPONSE_HEADER_WORDS * 4);
static_assert(sizeof(Record) == RECORD_WORDS * 4);
static_assert(offsetof(Record, tag) == 0 && offsetof(Record, span) == 4 &&
              offsetof(Record, a) == 8 && offsetof(Record, b) == 12);
static_assert(static_cast<uint8_t>(Delimiter::Parenthesis) == DELIMITER_PARENTHESIS &&
              static_cast<uint8_t>(Delimiter::Bracket) == DELIMITER_BRACKET &&
              static_cast<uint8_t>(Delimiter::Brace) == DELIMITER_BRACE &&
              static_cast<uint8_t>(Delimiter::None) == DELIMITER_NONE);

inline uint32_t make_tag(uint32_t kind, uint32_t flags) { return kind | (flags << FLAG_SHIFT); }

// The span id of a part of the input tree with this handle.
inline Span span_of(uint32_t handle, uint32_t part) {
    return Span{((handle + 1) << SPAN_PART_BITS) | part};
}
// Handles stay below this, so that every span id fits in 32 bits.
inline constexpr uint32_t kMaxHandles = (0xFFFFFFFFu >> SPAN_PART_BITS) - 1;

// The input of one macro call: the two top-level streams, and the source
// that fetches the rest from the bridge on demand.
class Request : public TreeSource {
public:
    explicit Request(const tf_bridge* bridge) : bridge_(bridge) {}
    Request(const Request&) = delete;  // the streams point at it
    Request& operator=(const Request&) = delete;

    TokenStream args;
    TokenStream item;

    // Where the input tree with a handle sits: its stream and index.
    struct Location {
        const TokenStream* stream;
        uint32_t index;
        bool rest = false;  // a Rest record's (in the padding: costs nothing)
    };
    const PodVector<Location>& by_handle() const { return by_handle_; }
    // Whether the handle is that of a Rest record.
    bool is_rest(uint32_t handle) const;

    // Decodes `count` tree records into `out`, numbering them from the next
    // handle. Throws on records that do not follow the format.
    // A Rest record is accepted as the last one when `head` is set.
    void decode_trees(const uint8_t* records, uint32_t count, TokenStream& out, bool head = false);

protected:
    void fetch_group(const Token& open, TokenStream& contents) override;
    void fetch_group_head(const Token& open, TokenStream& contents) override;
    std::string_view fetch_text(uint32_t handle) override;

private:
    void decode_answer(const uint8_t* answer, size_t size, TokenStream& contents, bool head);

    const tf_bridge* bridge_;
    PodVector<Location> by_handle_;  // appended to for every record decoded
};

// The bytes of a response, in a buffer from ::operator new that the bridge
// releases with tf_abi_free (which deletes it on this side). The encoder
// builds the response in the buffer of its records, so that it is not
// copied on its way out.
class ResponseBytes {
public:
    // Room for `size` bytes, unset; throws std::bad_alloc without it.
    explicit ResponseBytes(size_t size);
    // Takes over `data` (from ::operator new) holding `size` bytes.
    ResponseBytes(void* data, size_t size) : data_(static_cast<uint8_t*>(data)), size_(size) {}
    ResponseBytes(ResponseBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    ResponseBytes(const ResponseBytes&) = delete;
    ResponseBytes& operator=(const ResponseBytes&) = delete;
    ~ResponseBytes();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Gives the buffer up to the caller, who frees it.
    uint8_t* release() {
        uint8_t* data = data_;
        data_ = nullptr;
        size_ = 0;
        return data;
    }

private:
    uint8_t* data_;
    size_t size_;
};

// Fails on a buffer that does not follow the format (a bridge bug).
Result<Unit> decode_request(const uint8_t* data, size_t size, Request& request);

// Encodes the output (abi/encode_response.cpp), with the optional passes
// that `passes` leaves on; `notes` are the repeats its writer noted in it.
// A tree whose tokens all still equal the input trees their handles name
// becomes an Original record.
ResponseBytes encode_response(const TokenStream& output, const RepeatNotes& notes, const Request& request,
                              const EncodePasses& passes = EncodePasses{});
ResponseBytes encode_failure(std::string_view message);

// A whole call: decode, run `entry`, encode; the entry notes the repeats of
// its output in its context's table, which goes to the encoder with it. Any
// exception thrown on the way
// (a broken answer from the bridge among them) becomes a Failed response;
// this function itself never throws except std::bad_alloc while building
// that response. The context has the call site and no source map.
using EntryFunction = TokenStream (*)(const TokenStream& args, const TokenStream& item,
                                      const Context& context);
ResponseBytes run(const uint8_t* data, size_t size, const tf_bridge* bridge, EntryFunction entry,
                  const EncodePasses& passes = passes_of_environment());

}  // namespace tf::wire
