/*
 * Reads the bridge's binary records into token streams and frames a whole macro call. run decodes
 * the request, calls the entry function on the two streams and encodes what it returns. While the
 * entry works, groups and texts left out of the request are fetched through the bridge's
 * callbacks, and group answers go through the same decode_trees as the request. Handles tie it
 * together: each tree takes the next number, by_handle_ is indexed by it, and span ids are
 * computed from it, so answers must be decoded in the order they were numbered.
 */
#include "abi/wire.h"

#include <array>
#include <cassert>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "tokens/punctuation.h"

namespace tf::wire {

namespace {

// Copies the bytes out because a byte pointer need not be aligned for T. The caller must have
// checked that sizeof(T) bytes are there.
template <class T>
T load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

Diagnostic malformed(std::string what) {
    return Diagnostic::at(Span{0}, "malformed request: " + std::move(what));
}

// Thrown rather than returned, since it can happen deep inside a lazy fetch. decode_request turns
// it into a Diagnostic; during the entry it unwinds to run.
[[noreturn]] void broken(const char* what) { throw std::runtime_error(std::string("malformed request: ") + what); }

// The punctuation characters as a table, since every punctuation record of
// every answer is checked.
constexpr auto kPunctTable = [] {
    std::array<bool, 0x80> table{};
    for (char c : kPunctChars) table[static_cast<unsigned char>(c)] = true;
    return table;
}();
// The bound comes first: c is a full 32-bit word from the bridge and the table has 128 places.
bool is_punct_record(uint32_t c) { return c < 0x80 && kPunctTable[c]; }

}  // namespace

// Appends one level of trees to `out`, keeping a stack for inline invisible groups. With first =
// 10, the records Ident, Open, Punct, Close, Literal take handles 10, 11, 12, none and 13. A Close
// must add nothing to by_handle_, or every later handle would find the wrong entry.
void Request::decode_trees(const uint8_t* records, uint32_t count, TokenStream& out, bool head) {
    const uint32_t first = handle_count();
    PodVector<size_t> open;  // invisible groups waiting for their Close
    uint32_t trees = 0;
    // Each record is one entry (a lazy group two); the group's Close follows.
    out.reserve(size_t{count} * 2 + 1, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const auto r = load<TreeRecord>(records + size_t{i} * sizeof(TreeRecord));
        const uint32_t kind = r.kind();
        const uint32_t flags = r.flags();
        const uint32_t handle = first + trees;
        if (kind != KIND_CLOSE) {
            if (handle >= kMaxHandles) broken("too many token trees");
            // Taken before the push below, so size() is the index the tree's first entry is about
            // to get.
            by_handle_.push_back({&out, static_cast<uint32_t>(out.size())});
            ++trees;
        }
        // Handle 5 gives 24 for the tree part, 25 for the close and 26 for the whole group.
        const Span span = span_of(handle, SPAN_PART_TREE);
        switch (kind) {
        case KIND_IDENT:
        case KIND_LITERAL:
            out.push_lazy(kind == KIND_IDENT ? TokenKind::Ident : TokenKind::Literal, span, handle);
            break;
        case KIND_PUNCT:
            // Must precede the cast to char, which would drop the high bits and let 0x12B pass as
            // `+`.
            if (!is_punct_record(r.value)) broken("not a punctuation character");
            out.push_punct(static_cast<char>(r.value), (flags & FLAG_JOINT) ? Spacing::Joint : Spacing::Alone,
                           span, handle);
            break;
        case KIND_GROUP:
            if (flags >= DELIMITER_NONE) broken("a lazy group must be delimited");
            out.push_lazy(TokenKind::Open, span, handle, static_cast<Delimiter>(flags),
                          span_of(handle, SPAN_PART_WHOLE), span_of(handle, SPAN_PART_CLOSE));
            break;
        case KIND_REST:
            // Inert: a brace group the grammar never enters (only a body's
            // head is fetched this way), handed back whole by handle.
            if (!head || i + 1 != count || !open.empty()) broken("Rest is not the last record of a head");
            out.push_lazy(TokenKind::Open, span, handle, Delimiter::Brace, span_of(handle, SPAN_PART_WHOLE),
                          span_of(handle, SPAN_PART_CLOSE));
            by_handle_.back().rest = true;
            break;
        case KIND_OPEN:
            if (flags != DELIMITER_NONE) broken("only an invisible group comes inline");
            open.push_back(out.open_group(Delimiter::None, span, span_of(handle, SPAN_PART_WHOLE), handle));
            break;
        case KIND_CLOSE:
            if (open.empty()) broken("Close without Open");
            if (flags != DELIMITER_NONE) broken("Close does not match its Open");
            // A Close has no handle of its own, so its span is built from the handle of the Open
            // on top of the stack.
            out.close_group(open.back(), span_of(out[open.back()].handle, SPAN_PART_CLOSE));
            open.pop_back();
            break;
        default:
            broken("unknown record kind");
        }
    }
    if (!open.empty()) broken("unclosed group");
    // The next decode starts its numbering at handle_count(), so the new handles are counted
    // before this returns.
    add_handles(first, trees);
}

bool Request::is_rest(uint32_t handle) const {
    // A flag beside the handle's location, which the encoder has just read
    // for the same handle: no search per Original record.
    return handle < by_handle_.size() && by_handle_[handle].rest;
}

void Request::fetch_group(const Token& open, TokenStream& contents) {
    const uint8_t* answer = nullptr;
    size_t size = 0;
    if (bridge_ == nullptr || bridge_->group(bridge_->context, open.handle, &answer, &size) != CALLBACK_OK)
        throw std::runtime_error("the bridge did not give the contents of a group");
    decode_answer(answer, size, contents, false);
}

void Request::fetch_group_head(const Token& open, TokenStream& contents) {
    const uint8_t* answer = nullptr;
    size_t size = 0;
    if (bridge_ == nullptr || bridge_->group_head(bridge_->context, open.handle, &answer, &size) != CALLBACK_OK)
        throw std::runtime_error("the bridge did not give the head of a group");
    decode_answer(answer, size, contents, true);
}

void Request::decode_answer(const uint8_t* answer, size_t size, TokenStream& contents, bool head) {
    if (answer == nullptr || size < sizeof(GroupHeader)) broken("short group answer");
    const auto header = load<GroupHeader>(answer);
    // Both sides count handles on their own. If they disagreed, every later handle and span would
    // name another tree.
    if (header.first_handle != handle_count()) broken("group answer numbered out of order");
    // Computed in 64 bits so that a huge record count cannot wrap round to a matching size. Three
    // records need 8 + 3 * 8 = 32 bytes.
    if (size != sizeof(GroupHeader) + uint64_t{header.records} * sizeof(TreeRecord))
        broken("group answer size does not match its header");
    decode_trees(answer + sizeof(GroupHeader), header.records, contents, head);
}

// The view points straight at the bytes the bridge handed over, with no copy made here, so it
// lasts only as long as the bridge keeps them. A null pointer is refused even with size 0.
std::string_view Request::fetch_text(uint32_t handle) {
    const uint8_t* text = nullptr;
    size_t size = 0;
    if (bridge_ == nullptr || bridge_->text(bridge_->context, handle, &text, &size) != CALLBACK_OK)
        throw std::runtime_error("the bridge did not give the text of a token");
    if (text == nullptr) broken("no token text");
    return std::string_view(reinterpret_cast<const char*>(text), size);
}

Result<Unit> decode_request(const uint8_t* data, size_t size, Request& request) {
    if (data == nullptr || size < sizeof(RequestHeader)) return malformed("short header");
    const auto header = load<RequestHeader>(data);
    if (header.magic != REQUEST_MAGIC) return malformed("bad magic");
    if (header.version != WIRE_VERSION) return malformed("unknown version");
    // Widened before adding, so two large counts cannot overflow. With 2 and 5 records the buffer
    // must be exactly 16 + 7 * 8 = 72 bytes.
    const uint64_t records = uint64_t{header.args_records} + header.item_records;
    if (sizeof(RequestHeader) + records * sizeof(TreeRecord) != size)
        return malformed("size does not match the header");
    const uint8_t* args = data + sizeof(RequestHeader);
    const uint8_t* item = args + size_t{header.args_records} * sizeof(TreeRecord);
    request.args.set_source(&request);
    request.item.set_source(&request);
    try {
        // The args go first because the request's handles run through both streams: after 2 trees
        // in args, the item's first tree is handle 2.
        request.decode_trees(args, header.args_records, request.args);
        request.decode_trees(item, header.item_records, request.item);
    } catch (const std::runtime_error& e) {
        // Only format errors end here; std::bad_alloc, for one, is no runtime_error and passes on
        // to the caller.
        return Diagnostic::at(Span{0}, e.what());
    }
    return Unit{};
}

ResponseBytes::ResponseBytes(size_t size)
    : data_(static_cast<uint8_t*>(::operator new(size == 0 ? 1 : size))), size_(size) {}

// After release() or a move data_ is null, and deleting null does nothing.
ResponseBytes::~ResponseBytes() { ::operator delete(data_); }

// With zero records the message follows the header directly, so 5 bytes of text make a 21-byte
// response.
ResponseBytes encode_failure(std::string_view message) {
    const ResponseHeader header{RESPONSE_MAGIC, STATUS_FAILED, 0, static_cast<uint32_t>(message.size())};
    ResponseBytes out(sizeof header + message.size());
    std::memcpy(out.data(), &header, sizeof header);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!message.empty()) std::memcpy(out.data() + sizeof header, message.data(), message.size());
    return out;
}

ResponseBytes run(const uint8_t* data, size_t size, const tf_bridge* bridge, EntryFunction entry,
                  const EncodePasses& passes) {
    try {
        Request request(bridge);
        if (auto decoded = decode_request(data, size, request); !decoded)
            return encode_failure(decoded.error().message);
        RepeatNotes notes;
        Context context{Span{SPAN_CALL_SITE}, nullptr};
        // Without the pass nothing takes them, so none are written.
        if (passes.repeats) context.repeat_notes = &notes;
        const TokenStream output = entry(request.args, request.item, context);
        // Encoding stays inside the try, so an exception here also becomes a failed response, and
        // `request` is still alive for the lookups by handle.
        return encode_response(output, notes, request, passes);
    } catch (const std::exception& e) {
        return encode_failure(std::string("internal engine failure: ") + e.what());
    } catch (...) {
        return encode_failure("internal engine failure: unknown exception");
    }
}

}  // namespace tf::wire
