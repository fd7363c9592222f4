#include "abi/wire.h"

#include <cstring>
#include <exception>
#include <string>

namespace tf::wire {

namespace {

template <class T>
T load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
void store(std::vector<uint8_t>& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

Diagnostic malformed(std::string what) {
    return Diagnostic::at(Span{0}, "malformed request: " + std::move(what));
}

// Decodes `count` records starting at `records` into `stream`; each token
// tree's handle is its position in `by_handle`.
Result<Unit> decode_stream(const uint8_t* records, uint32_t count, std::string_view pool,
                           TokenStream& stream, std::vector<Request::Location>& by_handle) {
    std::vector<size_t> open;  // Open entries waiting for their Close
    for (uint32_t i = 0; i < count; ++i) {
        const auto r = load<Record>(records + size_t{i} * sizeof(Record));
        const auto kind = static_cast<RecordKind>(r.tag & 0xFF);
        const uint32_t flags = r.tag >> 8;
        const Span span{r.span};
        auto text = [&]() -> Result<std::string_view> {
            if (r.a > pool.size() || r.b > pool.size() - r.a)
                return malformed("text outside the pool");
            return pool.substr(r.a, r.b);
        };
        const auto handle = static_cast<uint32_t>(by_handle.size());
        if (kind != RecordKind::Close) {
            if (handle == kNoHandle) return malformed("too many token trees");
            by_handle.push_back({&stream, static_cast<uint32_t>(stream.size())});
        }
        switch (kind) {
        case RecordKind::Ident:
        case RecordKind::Literal: {
            auto t = text();
            if (!t) return t.error();
            if (t->empty()) return malformed("empty token text");
            if (kind == RecordKind::Ident)
                stream.push_ident(*t, span, (flags & kRawIdent) != 0, handle);
            else
                stream.push_literal(*t, span, handle);
            break;
        }
        case RecordKind::Punct:
            if (r.a == 0 || r.a > 0x7F) return malformed("punctuation outside ASCII");
            stream.push_punct(static_cast<char>(r.a), (flags & kJoint) ? Spacing::Joint : Spacing::Alone,
                              span, handle);
            break;
        case RecordKind::Open:
            if (flags > 3) return malformed("unknown delimiter");
            open.push_back(stream.open_group(static_cast<Delimiter>(flags), span, Span{r.a}, handle));
            break;
        case RecordKind::Close:
            if (open.empty()) return malformed("Close without Open");
            if (static_cast<uint32_t>(stream[open.back()].delimiter) != flags)
                return malformed("Close does not match its Open");
            stream.close_group(open.back(), span);
            open.pop_back();
            break;
        default:
            return malformed("unknown record kind");
        }
    }
    if (!open.empty()) return malformed("unclosed group");
    return Unit{};
}

bool same_token(const TokenStream& out, const Token& o, const TokenStream& in, const Token& i) {
    if (o.kind != i.kind || o.span != i.span) return false;
    switch (o.kind) {
    case TokenKind::Ident:
        return o.raw == i.raw && out.text(o) == in.text(i);
    case TokenKind::Literal:
        return out.text(o) == in.text(i);
    case TokenKind::Punct:
        return o.spacing == i.spacing && o.text_offset == i.text_offset;
    case TokenKind::Open:
        return o.delimiter == i.delimiter && o.whole_span == i.whole_span;
    case TokenKind::Close:
        return o.delimiter == i.delimiter;
    }
    return false;
}

// Where an output token sits in the input, judged by its handle (a Close
// by its group's handle), if it still equals the input token there.
struct Origin {
    const TokenStream* stream = nullptr;
    uint32_t index = 0;
    bool valid() const { return stream != nullptr; }
};

Origin origin_of(const TokenStream& out, size_t k, const Request& request) {
    const Token& t = out[k];
    if (t.handle == kNoHandle || t.handle >= request.by_handle.size()) return {};
    const auto loc = request.by_handle[t.handle];
    size_t index = loc.index;
    if (t.kind == TokenKind::Close) {
        const Token& open = (*loc.stream)[index];
        if (open.kind != TokenKind::Open) return {};
        index += open.extent;
    }
    if (!same_token(out, t, *loc.stream, (*loc.stream)[index])) return {};
    return {loc.stream, static_cast<uint32_t>(index)};
}

}  // namespace

Result<Unit> decode_request(const uint8_t* data, size_t size, Request& request) {
    if (data == nullptr || size < sizeof(RequestHeader)) return malformed("short header");
    const auto header = load<RequestHeader>(data);
    if (header.magic != kRequestMagic) return malformed("bad magic");
    if (header.version != kWireVersion) return malformed("unknown version");
    const uint64_t records = uint64_t{header.args_records} + header.item_records;
    const uint64_t expected = sizeof(RequestHeader) + records * sizeof(Record) + header.text_bytes;
    if (expected != size) return malformed("size does not match the header");
    const uint8_t* args = data + sizeof(RequestHeader);
    const uint8_t* item = args + size_t{header.args_records} * sizeof(Record);
    const uint8_t* text = item + size_t{header.item_records} * sizeof(Record);
    const std::string_view pool(reinterpret_cast<const char*>(text), header.text_bytes);

    request.args.clear();
    request.item.clear();
    request.by_handle.clear();
    request.by_handle.reserve(records);
    if (auto r = decode_stream(args, header.args_records, pool, request.args, request.by_handle); !r)
        return r;
    return decode_stream(item, header.item_records, pool, request.item, request.by_handle);
}

std::vector<uint8_t> encode_response(const TokenStream& output, const Request& request) {
    const size_t n = output.size();
    // matches[k]: output token k equals the input token its handle names.
    // untouched[k] (an Open): the whole group is an unchanged copy of the
    // input group, entry for entry. Computed in one pass with an explicit
    // stack, so deep nesting costs neither recursion nor quadratic time.
    std::vector<Origin> origin(n);
    std::vector<uint8_t> untouched(n, 0);
    struct Frame {
        size_t open;
        bool ok;
    };
    std::vector<Frame> frames;
    // A direct child at `k` of the innermost group keeps that group whole
    // only if it sits at the same offset in the same input group.
    auto child_fits = [&](size_t k) {
        const Frame& f = frames.back();
        const Origin& parent = origin[f.open];
        return origin[k].valid() && parent.valid() && origin[k].stream == parent.stream &&
               origin[k].index == parent.index + (k - f.open);
    };
    for (size_t k = 0; k < n; ++k) {
        origin[k] = origin_of(output, k, request);
        const TokenKind kind = output[k].kind;
        if (kind == TokenKind::Close) {
            if (frames.empty()) return encode_failure("internal engine failure: unbalanced output");
            Frame f = frames.back();
            f.ok = f.ok && child_fits(k);
            frames.pop_back();
            untouched[f.open] = f.ok;
            if (!frames.empty()) frames.back().ok = frames.back().ok && f.ok;
            continue;
        }
        if (!frames.empty()) frames.back().ok = frames.back().ok && child_fits(k);
        if (kind == TokenKind::Open) frames.push_back({k, origin[k].valid()});
    }

    std::vector<Record> records;
    records.reserve(n);
    std::string pool;
    auto text_record = [&](RecordKind kind, uint32_t flags, const Token& t) {
        const std::string_view text = output.text(t);
        records.push_back({make_tag(kind, flags), t.span.id, static_cast<uint32_t>(pool.size()),
                           static_cast<uint32_t>(text.size())});
        pool.append(text);
    };
    for (size_t k = 0; k < n;) {
        const Token& t = output[k];
        const bool reuse = t.kind == TokenKind::Open ? untouched[k] != 0
                                                     : t.kind != TokenKind::Close && origin[k].valid();
        if (reuse) {
            records.push_back({make_tag(RecordKind::Original, 0), 0, t.handle, 0});
            k = output.tree_end(k);
            continue;
        }
        switch (t.kind) {
        case TokenKind::Ident:
            text_record(RecordKind::Ident, t.raw ? kRawIdent : 0, t);
            break;
        case TokenKind::Literal:
            text_record(RecordKind::Literal, 0, t);
            break;
        case TokenKind::Punct:
            records.push_back({make_tag(RecordKind::Punct, t.spacing == Spacing::Joint ? kJoint : 0),
                               t.span.id, t.text_offset, 0});
            break;
        case TokenKind::Open:
            records.push_back({make_tag(RecordKind::Open, static_cast<uint32_t>(t.delimiter)), t.span.id,
                               t.whole_span.id, 0});
            break;
        case TokenKind::Close:
            records.push_back(
                {make_tag(RecordKind::Close, static_cast<uint32_t>(t.delimiter)), t.span.id, 0, 0});
            break;
        }
        ++k;
    }
    if (pool.size() > UINT32_MAX || records.size() > UINT32_MAX)
        return encode_failure("output too large for the wire format");

    std::vector<uint8_t> out;
    out.reserve(sizeof(ResponseHeader) + records.size() * sizeof(Record) + pool.size());
    store(out, ResponseHeader{kResponseMagic, static_cast<uint32_t>(Status::Ok),
                              static_cast<uint32_t>(records.size()), static_cast<uint32_t>(pool.size())});
    for (const Record& r : records) store(out, r);
    out.insert(out.end(), pool.begin(), pool.end());
    return out;
}

std::vector<uint8_t> encode_failure(std::string_view message) {
    std::vector<uint8_t> out;
    out.reserve(sizeof(ResponseHeader) + message.size());
    store(out, ResponseHeader{kResponseMagic, static_cast<uint32_t>(Status::Failed), 0,
                              static_cast<uint32_t>(message.size())});
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

std::vector<uint8_t> run(const uint8_t* data, size_t size, EntryFunction entry) {
    try {
        Request request;
        if (auto decoded = decode_request(data, size, request); !decoded)
            return encode_failure(decoded.error().message);
        const Context context{Span{0}, nullptr};
        const TokenStream output = entry(request.args, request.item, context);
        return encode_response(output, request);
    } catch (const std::exception& e) {
        return encode_failure(std::string("internal engine failure: ") + e.what());
    } catch (...) {
        return encode_failure("internal engine failure: unknown exception");
    }
}

}  // namespace tf::wire
