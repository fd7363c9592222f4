#include "abi/wire.h"

#include <array>
#include <cassert>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "base/hash_index.h"
#include "abi/repeats.h"
#include "abi/text_runs.h"
#include "tokens/punctuation.h"

namespace tf::wire {

namespace {

template <class T>
T load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

Diagnostic malformed(std::string what) {
    return Diagnostic::at(Span{0}, "malformed request: " + std::move(what));
}

[[noreturn]] void broken(const char* what) { throw std::runtime_error(std::string("malformed request: ") + what); }

// The punctuation characters as a table, since every punctuation record of
// every answer is checked.
constexpr auto kPunctTable = [] {
    std::array<bool, 0x80> table{};
    for (char c : kPunctChars) table[static_cast<unsigned char>(c)] = true;
    return table;
}();
bool is_punct_record(uint32_t c) { return c < 0x80 && kPunctTable[c]; }

}  // namespace

void Request::decode_trees(const uint8_t* records, uint32_t count, TokenStream& out, bool head) {
    const uint32_t first = handle_count();
    PodVector<size_t> open;  // invisible groups waiting for their Close
    uint32_t trees = 0;
    // Each record is one entry (a lazy group two); the group's Close follows.
    out.reserve(size_t{count} * 2 + 1, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const auto r = load<TreeRecord>(records + size_t{i} * sizeof(TreeRecord));
        const uint32_t kind = r.tag & 0xFF;
        const uint32_t flags = r.tag >> FLAG_SHIFT;
        const uint32_t handle = first + trees;
        if (kind != KIND_CLOSE) {
            if (handle >= kMaxHandles) broken("too many token trees");
            by_handle_.push_back({&out, static_cast<uint32_t>(out.size())});
            ++trees;
        }
        const Span span = span_of(handle, SPAN_PART_TREE);
        switch (kind) {
        case KIND_IDENT:
        case KIND_LITERAL:
            out.push_lazy(kind == KIND_IDENT ? TokenKind::Ident : TokenKind::Literal, span, handle);
            break;
        case KIND_PUNCT:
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
            out.close_group(open.back(), span_of(out[open.back()].handle, SPAN_PART_CLOSE));
            open.pop_back();
            break;
        default:
            broken("unknown record kind");
        }
    }
    if (!open.empty()) broken("unclosed group");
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
    if (header.first_handle != handle_count()) broken("group answer numbered out of order");
    if (size != sizeof(GroupHeader) + uint64_t{header.records} * sizeof(TreeRecord))
        broken("group answer size does not match its header");
    decode_trees(answer + sizeof(GroupHeader), header.records, contents, head);
}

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
    const uint64_t records = uint64_t{header.args_records} + header.item_records;
    if (sizeof(RequestHeader) + records * sizeof(TreeRecord) != size)
        return malformed("size does not match the header");
    const uint8_t* args = data + sizeof(RequestHeader);
    const uint8_t* item = args + size_t{header.args_records} * sizeof(TreeRecord);
    request.args.set_source(&request);
    request.item.set_source(&request);
    try {
        request.decode_trees(args, header.args_records, request.args);
        request.decode_trees(item, header.item_records, request.item);
    } catch (const std::runtime_error& e) {
        return Diagnostic::at(Span{0}, e.what());
    }
    return Unit{};
}

namespace {

// How a tree of the output goes back (encode_response).
constexpr uint8_t kReused = 1;    // an Original record
constexpr uint8_t kContents = 2;  // a new group around a Contents record

// Whether output token `k` still equals input token `index` of `in`. A
// text that came from the source is the input's own by construction (only
// renaming changes a text, and it drops the handle), so it is not fetched
// to be compared.
bool same_token(const TokenStream& out, size_t k, const TokenStream& in, size_t index) {
    const Token& o = out.tokens()[k];
    const Token& i = in.tokens()[index];
    if (o.kind != i.kind || o.span != i.span) return false;
    switch (o.kind) {
    case TokenKind::Ident:
        if (TokenStream::text_from_source(o)) return true;
        return out[k].raw == in[index].raw && out.text(k) == in.text(index);
    case TokenKind::Literal:
        return TokenStream::text_from_source(o) || out.text(k) == in.text(index);
    case TokenKind::Punct:
        return o.spacing == i.spacing && o.text_offset == i.text_offset;
    case TokenKind::Open:
        return o.delimiter == i.delimiter && o.whole_span == i.whole_span;
    case TokenKind::Close:
        return o.delimiter == i.delimiter;
    }
    return false;
}

// The input tree that output tree `k` still equals, judged by its handle.
const Request::Location* origin_of(const TokenStream& out, size_t k, const Request& request) {
    const Token& t = out.tokens()[k];
    if (t.handle == kNoHandle || t.handle >= request.by_handle().size()) return nullptr;
    const Request::Location& loc = request.by_handle()[t.handle];
    if (!same_token(out, k, *loc.stream, loc.index)) return nullptr;
    return &loc;
}

// Flags each tree's last Original record after which no record names its
// handle: as an Original, as a span, as the group whose contents a Contents
// record stands for, or through a Rest inside it, whose trees the bridge
// takes from that group. One pass from the end.
void mark_last_uses(PodVector<Record>& records, const Request& request) {
    const auto& by_handle = request.by_handle();
    PodVector<uint8_t> named(by_handle.size(), 0);
    auto name_span = [&](uint32_t id) {
        const uint32_t handle = (id >> SPAN_PART_BITS) - 1;
        if (id != SPAN_CALL_SITE && handle < named.size()) named[handle] = 1;
    };
    for (size_t i = records.size(); i-- > 0;) {
        Record& r = records[i];
        const uint32_t kind = r.tag & 0xFF;
        if (kind == KIND_ORIGINAL) {
            if (r.a >= named.size()) continue;
            // The record says whether it is a Rest's: the handle's location
            // is read only then.
            if ((r.tag >> FLAG_SHIFT) & FLAG_REST) {
                // A Rest's stream is the fetched group, whose Open names it.
                const uint32_t group = by_handle[r.a].stream->tokens()[0].handle;
                if (group < named.size()) named[group] = 1;
            } else if (!named[r.a]) {
                r.tag |= FLAG_LAST_USE << FLAG_SHIFT;
            }
            named[r.a] = 1;
            continue;
        }
        if (kind == KIND_CONTENTS) {
            if (r.a < named.size()) named[r.a] = 1;
            continue;
        }
        // A Close's span is not read: a group the bridge builds takes the
        // whole span of its Open for both delimiters.
        if (kind == KIND_CLOSE) continue;
        name_span(r.span);
        if (kind == KIND_OPEN) name_span(r.a);
    }
}

// The repeats noted in the output that the encoder takes: in order, apart,
// each after its source, within the output. A writer notes them so (the
// rest is a bug of ours, dropped rather than trusted).
PodVector<TokenStream::Repeat> usable_repeats(const TokenStream& output) {
    PodVector<TokenStream::Repeat> usable;
    usable.reserve(output.repeats().size());
    uint32_t done = 0;
    for (const TokenStream::Repeat& r : output.repeats()) {
        const uint32_t length = r.end - r.begin;
        if (r.begin < done || r.end <= r.begin || r.end > output.size() || length > r.begin ||
            r.source > r.begin - length)
            continue;
#ifdef TF_POD_VECTOR_CHECKED
        // A pass over every repeated token, which the macro's own build
        // (whose asserts are on) would pay on every call: the checked
        // builds of the tests (sanitizers, library assertions) make it.
        for (uint32_t k = 0; k < length; ++k) {
            const Token& a = output.tokens()[r.begin + k];
            const Token& b = output.tokens()[r.source + k];
            assert(a.kind == b.kind && a.span == b.span && a.handle == b.handle && a.extent == b.extent &&
                   a.delimiter == b.delimiter && a.spacing == b.spacing && a.whole_span == b.whole_span &&
                   a.raw == b.raw && a.is_lazy() == b.is_lazy());
            if ((a.kind == TokenKind::Ident || a.kind == TokenKind::Literal) && !a.is_lazy())
                assert(output.text(a) == output.text(b));
        }
#endif
        usable.push_back(r);
        done = r.end;
    }
    return usable;
}

// Whether records [first, last) are complete sibling trees: what a kept run
// may hold.
bool whole_trees(const PodVector<Record>& records, uint32_t first, uint32_t last) {
    int64_t depth = 0;
    for (uint32_t i = first; i < last; ++i) {
        const uint32_t kind = records[i].tag & 0xFF;
        if (kind == KIND_OPEN) ++depth;
        if (kind == KIND_CLOSE && --depth < 0) return false;
    }
    return depth == 0;
}

// Appends a copy of records [first, last). A folded repeat among them stands
// for its source's records only where the marks took it, at its own place,
// so a copy gets the records it stands for instead, themselves unfolded.
// The folds nest through their sources, so the walk keeps its own stack.
void append_unfolded(PodVector<Record>& records, uint32_t first, uint32_t last) {
    struct Range {
        uint32_t at, end;
    };
    std::vector<Range> pending{{first, last}};
    while (!pending.empty()) {
        Range& top = pending.back();
        if (top.at == top.end) {
            pending.pop_back();
            continue;
        }
        // Up to the next fold in one copy; the room is made before the
        // source is read, which it may move.
        uint32_t stop = top.at;
        while (stop < top.end && (records[stop].tag & 0xFF) != KIND_AGAIN) ++stop;
        if (stop > top.at) {
            const uint32_t from = top.at, count = stop - top.at;
            top.at = stop;
            Record* into = records.extend(count);
            std::memcpy(static_cast<void*>(into), records.data() + from, count * sizeof(Record));
            continue;
        }
        const Record fold = records[top.at++];
        pending.push_back({fold.a, fold.a + fold.b});
    }
}

// Where the record loop stood when it reached a token: the records so far
// and whether the last was a joint punctuation.
struct Landing {
    uint32_t record;
    bool after_joint;
};

}  // namespace

ResponseBytes::ResponseBytes(size_t size)
    : data_(static_cast<uint8_t*>(::operator new(size == 0 ? 1 : size))), size_(size) {}

ResponseBytes::~ResponseBytes() { ::operator delete(data_); }

ResponseBytes encode_response(const TokenStream& output, const Request& request) {
    const PodVector<Token>& tokens = output.tokens();
    const size_t n = tokens.size();
    // A repeat takes what its source was given in each pass below, so its
    // own tokens are not looked at again.
    const PodVector<TokenStream::Repeat> repeats = usable_repeats(output);
    // reuse[k]: the tree at k goes back as Original (kReused). A leaf or a
    // lazy group does when it equals its input token; a group written out
    // in full does when each of its trees does, in the order and number of
    // the input group's own. A group that is new or changed itself but
    // whose trees are all of one input group's, in order, goes back as a
    // new group around a Contents record (kContents). runnable[k]: the
    // tree at k may stand in a text run (abi/text_runs.h). One pass with an
    // explicit stack of groups.
    const Span call_site{SPAN_CALL_SITE};
    PodVector<uint8_t> reuse(n, 0);
    PodVector<uint8_t> runnable(n, 0);
    struct Frame {
        size_t open;
        const TokenStream* in;  // the input group's contents: stream,
        size_t next, close;     // next tree expected, and its Close
        bool own;               // the group's own Open equals the input's
        bool trees = true;      // every tree so far is the input's next
        bool any = false;       // a tree has come
        RunGroup run;
    };
    PodVector<Frame> frames;
    auto fits = [&](Frame& f, const Request::Location* origin) {
        const bool first = !f.any;
        f.any = true;
        // A new group knows no input group until its first tree: the one
        // whose first tree that is, if any, whose trees it may hold.
        if (first && !f.in && origin && origin->index > 0) {
            const Token& before = origin->stream->tokens()[origin->index - 1];
            if (before.kind == TokenKind::Open && !before.is_lazy()) {
                f.in = origin->stream;
                f.next = origin->index;
                f.close = origin->stream->close_of(origin->index - 1);
            }
        }
        if (!origin || origin->stream != f.in || origin->index != f.next || f.next >= f.close) return false;
        f.next = f.in->tree_end(f.next);
        return true;
    };
    size_t next_repeat = 0;
    for (size_t k = 0; k < n;) {
        const Token& t = tokens[k];
        if (next_repeat < repeats.size() && repeats[next_repeat].begin == k) {
            // Each tree as its source's; the group around it holds the
            // copy's own literal, so it is new whatever its other trees are.
            const TokenStream::Repeat& r = repeats[next_repeat++];
            std::memcpy(&reuse[k], &reuse[r.source], r.end - r.begin);
            std::memcpy(&runnable[k], &runnable[r.source], r.end - r.begin);
            if (!frames.empty()) {
                frames.back().trees = false;
                frames.back().any = true;
                // Nor can it stand in a run: its literal is an Original.
                frames.back().run = {false, nullptr};
            }
            k = r.end;
            continue;
        }
        if (t.kind == TokenKind::Close) {
            if (frames.empty()) return encode_failure("internal engine failure: unbalanced output");
            Frame f = frames.back();
            frames.pop_back();
            const bool whole = f.in && f.trees && f.next == f.close;
            if (whole && f.own && same_token(output, k, *f.in, f.close)) {
                reuse[f.open] = kReused;
            } else if (whole && f.any) {
                reuse[f.open] = kContents;
            }
            // A group that goes back reused or around a Contents record
            // stands in no run.
            if (reuse[f.open] == 0) runnable[f.open] = run_group_done(f.run, t, call_site);
            if (!frames.empty()) {
                Frame& parent = frames.back();
                parent.trees = parent.trees && reuse[f.open] == kReused;
                run_group_add(parent.run, tokens[f.open], runnable[f.open]);
            }
            ++k;
            continue;
        }
        const Request::Location* origin = origin_of(output, k, request);
        if (!frames.empty()) {
            Frame& parent = frames.back();
            // Once a group is known to have changed, its trees need no
            // checking against the input's.
            parent.trees = parent.trees && fits(parent, origin);
        }
        if (t.kind == TokenKind::Open && !t.is_lazy()) {
            Frame f{k, nullptr, 0, 0, origin != nullptr, true, false, run_group(t, call_site)};
            if (origin) {
                const Token& in = origin->stream->tokens()[origin->index];
                if (!in.is_lazy()) {
                    f.in = origin->stream;
                    f.next = origin->index + 1;
                    f.close = origin->stream->close_of(origin->index);
                } else if (const TokenStream* g = request.fetched_group(in.handle)) {
                    f.in = g;
                    f.next = 1;
                    f.close = g->close_of(0);
                } else {
                    f.own = false;
                }
            }
            frames.push_back(f);
            ++k;
            continue;
        }
        reuse[k] = origin != nullptr ? kReused : 0;
        if (origin == nullptr) runnable[k] = run_leaf(output, k, call_site);
        if (!frames.empty()) run_group_add(frames.back().run, t, runnable[k]);
        if (t.kind == TokenKind::Open) {
            // A lazy group was never looked into, so nothing can have
            // changed inside it; one whose own token changed is a bug.
            if (!origin) return encode_failure("internal engine failure: a lazy group was changed");
            k += 2;
            continue;
        }
        ++k;
    }
    if (!frames.empty()) return encode_failure("internal engine failure: unbalanced output");

    PodVector<Record> records;
    records.reserve(n);
    std::string pool;
    auto text_record = [&](uint32_t kind, uint32_t flags, const Token& t) {
        const std::string_view text = output.text(t);
        records.push_back({make_tag(kind, flags), t.span.id, static_cast<uint32_t>(pool.size()),
                           static_cast<uint32_t>(text.size())});
        pool.append(text);
    };
    // A repeat takes its source's records when the loop below stood at
    // both ends of the source and at neither end in the middle of a text
    // run or after a joint punctuation, so that nothing outside joins
    // them; the records of a source are known once the loop has passed it.
    // Per position: 0, or kSourceEnd at an end of a source not reached
    // yet, or kSourceEnd + 1 + the index of its landing. An array rather
    // than a search, since every repeat looks up two.
    constexpr uint32_t kSourceEnd = 1;
    PodVector<uint32_t> landing_of(repeats.empty() ? 0 : n + 1, 0);
    for (const TokenStream::Repeat& r : repeats) {
        landing_of[r.source] = kSourceEnd;
        landing_of[r.source + (r.end - r.begin)] = kSourceEnd;
    }
    PodVector<Landing> landings;
    auto landing_at = [&](uint32_t position) -> const Landing* {
        const uint32_t at = landing_of[position];
        return at > kSourceEnd ? &landings[at - kSourceEnd - 1] : nullptr;
    };
    size_t next_copy = 0;
    // The copies taken, for the bridge to keep each source once and clone
    // it; there are at most as many records as output tokens.
    NotedMarks marks(repeats.empty() ? 0 : static_cast<uint32_t>(n));
    // Each distinct run text once in the pool, numbered: the same template
    // text comes again for every function rewritten.
    HashIndex run_numbers;
    PodVector<uint32_t> run_offsets, run_sizes;
    std::string run_text;
    bool after_joint = false;  // a run right after a joint punctuation could join it
    for (size_t k = 0; k < n;) {
        const Token& t = tokens[k];
        if (!landing_of.empty() && landing_of[k] == kSourceEnd) {
            landing_of[k] = kSourceEnd + 1 + static_cast<uint32_t>(landings.size());
            landings.push_back({static_cast<uint32_t>(records.size()), after_joint});
        }
        while (next_copy < repeats.size() && repeats[next_copy].begin < k) ++next_copy;
        if (next_copy < repeats.size() && repeats[next_copy].begin == k && !after_joint) {
            const TokenStream::Repeat& r = repeats[next_copy++];
            const Landing* from = landing_at(r.source);
            const Landing* to = landing_at(r.source + (r.end - r.begin));
            if (from != nullptr && to != nullptr && !from->after_joint) {
                const uint32_t first = from->record, last = to->record;
                after_joint = to->after_joint;
                const auto at = static_cast<uint32_t>(records.size());
                if (last > first && whole_trees(records, first, last) && marks.take(first, last - first, at, 1)) {
                    // One record for the whole copy, which becomes its Again.
                    records.push_back(folded_repeat(records, first, last - first));
                } else {
                    append_unfolded(records, first, last);
                }
                k = r.end;
                continue;
            }
        }
        if (t.kind == TokenKind::Open && reuse[k] == kContents) {
            // The input group is the one whose first tree comes first.
            const Request::Location* first = origin_of(output, k + 1, request);
            if (!first || first->index == 0) return encode_failure("internal engine failure: lost contents");
            const uint32_t group = first->stream->tokens()[first->index - 1].handle;
            const size_t close = output.close_of(k);
            records.push_back({make_tag(KIND_OPEN, static_cast<uint32_t>(t.delimiter)), t.span.id,
                               t.whole_span.id, 0});
            records.push_back({make_tag(KIND_CONTENTS, 0), SPAN_CALL_SITE, group, 0});
            records.push_back({make_tag(KIND_CLOSE, static_cast<uint32_t>(t.delimiter)), tokens[close].span.id, 0, 0});
            k = close + 1;
            after_joint = false;
            continue;
        }
        if (t.kind != TokenKind::Close && reuse[k]) {
            // Only a lazy group can be a Rest.
            const bool rest = t.kind == TokenKind::Open && t.is_lazy() && request.is_rest(t.handle);
            records.push_back({make_tag(KIND_ORIGINAL, rest ? FLAG_REST : 0), 0, t.handle, 0});
            k = output.tree_end(k);
            after_joint = false;
            continue;
        }
        if (t.kind != TokenKind::Close && runnable[k] && !after_joint) {
            if (const size_t end = text_run_end(output, runnable, k); end != k) {
                run_text.clear();
                append_run_text(output, k, end, run_text);
                const uint64_t hash = hash_text(run_text);
                int32_t number = run_numbers.find(hash, [&](int32_t n) {
                    return run_sizes[n] == run_text.size() &&
                           std::string_view(pool).substr(run_offsets[n], run_sizes[n]) == run_text;
                });
                // Past the last number the tokens go one record each.
                if (number < 0 && run_offsets.size() < MAX_TEXT_RUNS) {
                    number = static_cast<int32_t>(run_offsets.size());
                    run_numbers.add(hash, number);
                    run_offsets.push_back(static_cast<uint32_t>(pool.size()));
                    run_sizes.push_back(static_cast<uint32_t>(run_text.size()));
                    pool.append(run_text);
                }
                if (number >= 0) {
                    records.push_back({make_tag(KIND_TEXT_RUN, static_cast<uint32_t>(number)), SPAN_CALL_SITE,
                                       run_offsets[number], static_cast<uint32_t>(run_text.size())});
                    k = end;
                    continue;
                }
            }
        }
        after_joint = t.kind == TokenKind::Punct && t.spacing == Spacing::Joint;
        switch (t.kind) {
        case TokenKind::Ident: {
            const Token& loaded = output[k];
            text_record(KIND_IDENT, loaded.raw ? FLAG_RAW : 0, loaded);
            break;
        }
        case TokenKind::Literal:
            text_record(KIND_LITERAL, 0, output[k]);
            break;
        case TokenKind::Punct:
            records.push_back({make_tag(KIND_PUNCT, t.spacing == Spacing::Joint ? FLAG_JOINT : 0), t.span.id,
                               t.text_offset, 0});
            break;
        case TokenKind::Open:
            records.push_back({make_tag(KIND_OPEN, static_cast<uint32_t>(t.delimiter)), t.span.id,
                               t.whole_span.id, 0});
            break;
        case TokenKind::Close:
            records.push_back({make_tag(KIND_CLOSE, static_cast<uint32_t>(t.delimiter)), t.span.id, 0, 0});
            break;
        }
        ++k;
    }
    if (pool.size() > UINT32_MAX || records.size() > UINT32_MAX)
        return encode_failure("output too large for the wire format");
    share_folded_repeats(records, pool, marks);
    mark_last_uses(records, request);

    const ResponseHeader header{RESPONSE_MAGIC, STATUS_OK, static_cast<uint32_t>(records.size()),
                                static_cast<uint32_t>(pool.size())};
    // The records' buffer becomes the response: the header takes the room of
    // one record before them (it is as large), the pool follows them. Its
    // pages are touched already, and the room is usually there: it was
    // made for a record per output token.
    static_assert(sizeof header == sizeof(Record));
    const size_t count = records.size();
    const size_t pool_records = (pool.size() + sizeof(Record) - 1) / sizeof(Record);
    records.reserve(count + 1 + pool_records);
    records.extend(1 + pool_records);
    std::memmove(static_cast<void*>(records.data() + 1), records.data(), count * sizeof(Record));
    std::memcpy(static_cast<void*>(records.data()), &header, sizeof header);
    if (!pool.empty()) std::memcpy(static_cast<void*>(records.data() + 1 + count), pool.data(), pool.size());
    return ResponseBytes(records.release(), sizeof header + count * sizeof(Record) + pool.size());
}

ResponseBytes encode_failure(std::string_view message) {
    const ResponseHeader header{RESPONSE_MAGIC, STATUS_FAILED, 0, static_cast<uint32_t>(message.size())};
    ResponseBytes out(sizeof header + message.size());
    std::memcpy(out.data(), &header, sizeof header);
    if (!message.empty()) std::memcpy(out.data() + sizeof header, message.data(), message.size());
    return out;
}

ResponseBytes run(const uint8_t* data, size_t size, const tf_bridge* bridge, EntryFunction entry) {
    try {
        Request request(bridge);
        if (auto decoded = decode_request(data, size, request); !decoded)
            return encode_failure(decoded.error().message);
        const Context context{Span{SPAN_CALL_SITE}, nullptr};
        const TokenStream output = entry(request.args, request.item, context);
        return encode_response(output, request);
    } catch (const std::exception& e) {
        return encode_failure(std::string("internal engine failure: ") + e.what());
    } catch (...) {
        return encode_failure("internal engine failure: unknown exception");
    }
}

}  // namespace tf::wire
