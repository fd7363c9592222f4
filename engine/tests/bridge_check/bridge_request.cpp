/*
 * Encodes the two token streams of a macro call as one byte request and, in the same pass,
 * rebuilds them with the span ids and handles that the request implies. One writer serves both
 * streams, so records, text pool, span ids and handles run on from the arguments into the item,
 * and the arguments have to be written first. The finished buffer holds the header, the records
 * and the pool, back to back.
 */
#include "bridge_check/bridge_request.h"

#include <cstring>
#include <string>

#include "abi/wire.h"

namespace tf::bridge_check {

namespace {

struct Writer {
    BridgeRequest& request;
    std::vector<wire::Record> records;
    std::string pool;

    // The offset is the pool's size before the append: with `ab` already in the pool, `foo` is
    // recorded with offset 2 and length 3.
    void text(wire::RecordKind kind, uint32_t flags, uint32_t span, std::string_view s) {
        records.push_back({wire::make_tag(kind, flags), span, static_cast<uint32_t>(pool.size()),
                           static_cast<uint32_t>(s.size())});
        pool.append(s);
    }

    // Writes `in`'s records and rebuilds it as `out` with the bridge's
    // spans and handles; a flat walk with an explicit stack.
    void stream(const TokenStream& in, bool in_item, TokenStream& out) {
        // What a Close needs from its Open: the group's index in `out`, and the close span id,
        // which was already taken when the group opened.
        struct Open {
            size_t index;
            uint32_t close_span;
        };
        std::vector<Open> opens;
        for (size_t i = 0; i < in.size(); ++i) {
            const Token& t = in[i];
            if (t.kind == TokenKind::Close) {
                // Relies on balanced input: the stack must hold an entry for each Close. A Close
                // gets no handle and no new span id.
                const Open open = opens.back();
                opens.pop_back();
                records.push_back({wire::make_tag(wire::RecordKind::Close, static_cast<uint32_t>(t.delimiter)),
                                   open.close_span, 0, 0});
                out.close_group(open.index, Span{open.close_span});
                continue;
            }
            // Read before the push, so the handle equals the index of the new `trees` entry.
            // Handles count on across both streams, but `out.size()` is a position within the
            // current stream only.
            const auto handle = static_cast<uint32_t>(request.trees.size());
            request.trees.push_back({in_item, static_cast<uint32_t>(out.size())});
            const uint32_t span = request.span_count++;
            switch (t.kind) {
            case TokenKind::Ident:
                text(wire::RecordKind::Ident, t.raw ? wire::kRawIdent : 0, span, in.text(t));
                out.push_ident(in.text(t), Span{span}, t.raw, handle);
                break;
            case TokenKind::Literal:
                text(wire::RecordKind::Literal, 0, span, in.text(t));
                out.push_literal(in.text(t), Span{span}, handle);
                break;
            case TokenKind::Punct:
                // Punctuation keeps its character in `text_offset` itself, so it goes straight
                // into the record and takes no pool bytes.
                records.push_back({wire::make_tag(wire::RecordKind::Punct,
                                                  t.spacing == Spacing::Joint ? wire::kJoint : 0),
                                   span, t.text_offset, 0});
                out.push_punct(static_cast<char>(t.text_offset), t.spacing, Span{span}, handle);
                break;
            case TokenKind::Open: {
                // A group takes three ids in a row before its contents take any: starting from 1,
                // `(x)` gets open 1, close 2 and whole 3, and `x` gets 4.
                const uint32_t close = request.span_count++;
                const uint32_t whole = request.span_count++;
                records.push_back(
                    {wire::make_tag(wire::RecordKind::Open, static_cast<uint32_t>(t.delimiter)), span, whole, 0});
                opens.push_back({out.open_group(t.delimiter, Span{span}, Span{whole}, handle), close});
                break;
            }
            case TokenKind::Close:
                break;
            }
        }
    }
};

template <class T>
void put(std::vector<uint8_t>& out, size_t& at, const T* data, size_t count) {
    // `data()` of an empty vector may be null, which `memcpy` does not allow even for zero bytes.
    if (count == 0) return;
    std::memcpy(out.data() + at, data, count * sizeof(T));
    at += count * sizeof(T);
}

}  // namespace

BridgeRequest build_request(const TokenStream& args, const TokenStream& item) {
    BridgeRequest request;
    Writer writer{request, {}, {}};
    writer.stream(args, false, request.args);
    // Must be read between the two streams, since their records share one vector: 3 records here
    // and 10 at the end leave 7 for the item.
    const auto args_records = static_cast<uint32_t>(writer.records.size());
    writer.stream(item, true, request.item);
    const auto item_records = static_cast<uint32_t>(writer.records.size()) - args_records;

    const wire::RequestHeader header{wire::kRequestMagic, wire::kWireVersion, args_records, item_records,
                                     static_cast<uint32_t>(writer.pool.size())};
    // `put` copies without growing the buffer, so the full size has to be set first.
    request.bytes.resize(sizeof header + writer.records.size() * sizeof(wire::Record) + writer.pool.size());
    size_t at = 0;
    put(request.bytes, at, &header, 1);
    put(request.bytes, at, writer.records.data(), writer.records.size());
    put(request.bytes, at, writer.pool.data(), writer.pool.size());
    return request;
}

}  // namespace tf::bridge_check
