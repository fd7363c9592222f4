/*
 * Plays the compiler's side of the bridge for a macro call held in token streams. The constructor
 * marshals both inputs into a request, call() passes it to tf_abi_expand with callbacks that hand
 * out group contents and texts, and rebuild() checks the response and turns it into a stream;
 * expand() chains the two. They share trees_, where a handle is an index: marshal() adds to it,
 * and the callbacks and rebuild() look handles up, so rebuild() must follow the call that produced
 * its response. fault_ makes callbacks fail or answer wrongly on purpose.
 */
#include "bridge_simulator.h"

#include <cstring>
#include <optional>

#include "abi/wire.h"
#include "compiler_tokens.h"
#include "tokens/punctuation.h"

namespace tf::simulator {

using namespace tf::wire;

namespace {

// Under AddressSanitizer every text goes out in a buffer of its own, so that
// a view read past its end or kept past the call is caught; elsewhere (the
// benchmarks) a text is a view of the input, which outlives the call, and
// costs nothing to hand out.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kExactTextBuffers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested in an #if of its own, because a preprocessor without __has_feature could not parse the
// call.
constexpr bool kExactTextBuffers = true;
#else
constexpr bool kExactTextBuffers = false;
#endif
#else
constexpr bool kExactTextBuffers = false;
#endif

// One tree record.
void put(std::vector<uint32_t>& words, uint32_t tag, uint32_t value) {
    words.push_back(tag);
    words.push_back(value);
}

}  // namespace

// bridge_ keeps `this` as the context of the callbacks, so the object must stay at its address
// while calls are made. trees_ keeps pointers to both input streams, which must live as long as
// handles are looked up.
BridgeSimulator::BridgeSimulator(const TokenStream& args, const TokenStream& item, Span call_site)
    : call_site_(call_site), bridge_{this, &answer_group, &answer_text, &answer_group_head} {
    std::vector<uint32_t> words{REQUEST_MAGIC, WIRE_VERSION, 0, 0};
    marshal(args, 0, args.size(), words);
    // Both counts are filled in once known. With 3 argument records and 5 item records the words
    // grow from 4 to 10 to 20, giving 3, then 8 - 3 = 5.
    words[2] = static_cast<uint32_t>((words.size() - REQUEST_HEADER_WORDS) / TREE_RECORD_WORDS);
    marshal(item, 0, item.size(), words);
    words[3] = static_cast<uint32_t>((words.size() - REQUEST_HEADER_WORDS) / TREE_RECORD_WORDS) - words[2];
    request_.resize(words.size() * 4);
    std::memcpy(request_.data(), words.data(), request_.size());
}

// Writes the trees in [begin, end) as records and gives each a handle, its index in trees_.
// Records do not carry the handle: it follows from their order, Close records not counted, so the
// push and the record must stay in step.
void BridgeSimulator::marshal(const TokenStream& s, size_t begin, size_t end, std::vector<uint32_t>& words) {
    // Invisible groups go inline, so the walk keeps the Close entries it
    // owes them; every other group is one lazy record.
    words.reserve(words.size() + (end - begin) * TREE_RECORD_WORDS);
    for (size_t i = begin; i < end;) {
        const Token& t = s[i];
        // Reached for invisible groups alone, as the others are stepped over whole.
        if (t.kind == TokenKind::Close) {
            put(words, make_tag(KIND_CLOSE, DELIMITER_NONE), 0);
            ++i;
            continue;
        }
        trees_.push_back({&s, i});
        switch (t.kind) {
        case TokenKind::Ident:
            put(words, make_tag(KIND_IDENT, 0), 0);
            break;
        case TokenKind::Literal:
            put(words, make_tag(KIND_LITERAL, 0), 0);
            break;
        case TokenKind::Punct:
            put(words, make_tag(KIND_PUNCT, t.spacing == Spacing::Joint ? FLAG_JOINT : 0),
                                       t.text_offset);
            break;
        case TokenKind::Open:
            if (t.delimiter == Delimiter::None) {
                put(words, make_tag(KIND_OPEN, DELIMITER_NONE), 0);
                ++i;
                continue;
            }
            put(words, make_tag(KIND_GROUP, static_cast<uint32_t>(t.delimiter)), 0);
            // The contents stay behind until answer() is asked for them, which marshals them under
            // new handles.
            i = s.tree_end(i);
            continue;
        case TokenKind::Close:
            break;
        }
        ++i;
    }
}

namespace {

// Where a head answer for the contents [begin, end) of `s` stops: after the
// leading `#` `!` `[...]` triples and HEAD_TREES_AFTER_ATTRIBUTES more trees.
size_t head_end(const TokenStream& s, size_t begin, size_t end) {
    // since_attribute doubles as the position within a triple: `#` takes it from 0 to 1, `!` to 2,
    // `[...]` back to 0. With `#` `[x]` the second tree breaks the pattern and the count goes on
    // to 2, so the `#` already counts as a tree after the attributes. The limit must exceed 2, or
    // a triple could not finish.
    bool in_attributes = true;
    uint32_t since_attribute = 0;  // trees since the last whole inner attribute
    size_t i = begin;
    while (i < end && since_attribute < HEAD_TREES_AFTER_ATTRIBUTES) {
        const Token& t = s[i];
        if (in_attributes) {
            in_attributes =
                (since_attribute == 0 && t.is_punct('#')) ||
                (since_attribute == 1 && t.is_punct('!')) ||
                (since_attribute == 2 && t.kind == TokenKind::Open && t.delimiter == Delimiter::Bracket);
        }
        since_attribute = in_attributes && since_attribute == 2 ? 0 : since_attribute + 1;
        i = s.tree_end(i);
    }
    return i;
}

}  // namespace

int BridgeSimulator::answer_group(void* context, uint32_t handle, const uint8_t** out, size_t* size) {
    return answer(context, handle, false, out, size);
}

int BridgeSimulator::answer_group_head(void* context, uint32_t handle, const uint8_t** out, size_t* size) {
    return answer(context, handle, true, out, size);
}

// Replies with two header words, the first new handle and the record count, then the records.
// answer_ owns the buffer until the next callback or the end of the call, so the engine must have
// read it by then. Requests that do not fit their handle fail and are noted in refused_ with the
// reason.
int BridgeSimulator::answer(void* context, uint32_t handle, bool head, const uint8_t** answer, size_t* size) {
    auto& self = *static_cast<BridgeSimulator*>(context);
    self.answer_.reset();
    if (self.fault_ == Fault::GroupFails) return CALLBACK_FAILED;
    const std::string asked = "the contents of handle " + std::to_string(handle);
    if (handle >= self.trees_.size()) {
        self.refused_.push_back(asked + ", which names no tree handed out");
        return CALLBACK_FAILED;
    }
    // A copy, because marshal() and push_back() below grow trees_ and may move its elements.
    const Tree tree = self.trees_[handle];
    const Token& open = (*tree.stream)[tree.index];
    // A nonzero rest_end marks a Rest, which stands for a run of trees. Invisible groups have
    // handles too, but their contents went out inline, so asking for them is refused.
    if (tree.rest_end != 0 || open.kind != TokenKind::Open || open.delimiter == Delimiter::None) {
        self.refused_.push_back(asked + ", which is not a delimited group");
        return CALLBACK_FAILED;
    }
    self.groups_fetched_.push_back(handle);
    if (head) self.heads_fetched_.push_back(handle);
    const auto first = static_cast<uint32_t>(self.trees_.size());
    std::vector<uint32_t> words{first, 0};
    const size_t begin = tree.index + 1, close = tree.stream->close_of(tree.index);
    size_t cut = head ? head_end(*tree.stream, begin, close) : close;
    self.marshal(*tree.stream, begin, cut, words);
    // The records are already complete here; moving cut back past the first tree just adds a Rest
    // to them. A group of fewer than two trees gets none, since cut then equals close.
    if (self.fault_ == Fault::RestInGroup && !head && cut > begin) cut = tree.stream->tree_end(begin);
    if (cut != close) {
        self.trees_.push_back({tree.stream, cut, close, handle});
        words.insert(words.end(), {make_tag(KIND_REST, 0), 0});
    }
    words[1] = static_cast<uint32_t>((words.size() - GROUP_HEADER_WORDS) / TREE_RECORD_WORDS);
    if (self.fault_ == Fault::GroupOutOfOrder) words[0] += 1;
    // An array of words is aligned for its reader and ends exactly with the answer. GroupTruncated
    // then reports one byte less than was written.
    self.answer_.reset(new uint32_t[words.size()]);
    std::memcpy(self.answer_.get(), words.data(), words.size() * 4);
    *answer = reinterpret_cast<const uint8_t*>(self.answer_.get());
    *size = words.size() * 4 - (self.fault_ == Fault::GroupTruncated ? 1 : 0);
    return CALLBACK_OK;
}

// Unlike a group answer, a text must outlast later callbacks, so copies gather in texts_ until
// call() clears them.
int BridgeSimulator::answer_text(void* context, uint32_t handle, const uint8_t** text, size_t* size) {
    auto& self = *static_cast<BridgeSimulator*>(context);
    self.answer_.reset();
    if (self.fault_ == Fault::TextFails) return CALLBACK_FAILED;
    const std::string asked = "the text of handle " + std::to_string(handle);
    if (handle >= self.trees_.size()) {
        self.refused_.push_back(asked + ", which names no tree handed out");
        return CALLBACK_FAILED;
    }
    const Tree tree = self.trees_[handle];
    const Token& t = (*tree.stream)[tree.index];
    if (tree.rest_end != 0 || (t.kind != TokenKind::Ident && t.kind != TokenKind::Literal)) {
        self.refused_.push_back(asked + ", which is neither an identifier nor a literal");
        return CALLBACK_FAILED;
    }
    self.texts_fetched_.push_back(handle);
    const std::string_view name = tree.stream->text(tree.index);
    // The stream keeps raw names without `r#`, so it is put back: `type` becomes the 6 bytes
    // `r#type`.
    const size_t prefix = t.raw ? 2 : 0;
    const size_t written = self.fault_ == Fault::EmptyText ? 0 : prefix + name.size();
    // A raw name has no contiguous `r#` form to point at, so it is copied even in ordinary builds.
    if (!kExactTextBuffers && prefix == 0) {
        // The input stream's own text lives as long as the call.
        *text = reinterpret_cast<const uint8_t*>(name.data());
        *size = written;
        return CALLBACK_OK;
    }
    // new char[0] is a valid pointer that owns nothing, like an empty answer.
    self.texts_.emplace_back(new char[written]);
    // EmptyText leaves a buffer of zero bytes, into which neither prefix nor name may be written.
    if (written) {
        char* bytes = self.texts_.back().get();
        if (prefix) std::memcpy(bytes, "r#", 2);
        std::memcpy(bytes + prefix, name.data(), name.size());
    }
    *text = reinterpret_cast<const uint8_t*>(self.texts_.back().get());
    *size = written;
    return CALLBACK_OK;
}

BridgeSimulator::Call BridgeSimulator::call(uint32_t entry) { return call(entry, request_); }

// Sends request bytes of the caller's choosing against the same handles. Handles given out by
// answers add up over calls, since trees_ is not reset.
BridgeSimulator::Call BridgeSimulator::call(uint32_t entry, const std::vector<uint8_t>& request) {
    Call result;
    uint8_t* data = nullptr;
    size_t size = 0;
    result.status = tf_abi_expand(entry, request.data(), request.size(), &bridge_, &data, &size);
    // A response is read under this status alone; its buffer comes from the engine's side, so it
    // is copied and given back through tf_abi_free.
    if (result.status == ABI_OK) {
        result.response.assign(data, data + size);
        tf_abi_free(data);
    }
    answer_.reset();  // the engine's views end with the call
    texts_.clear();
    return result;
}

// Finds the span an id names; apart from the call site, an id holds the handle plus 1 above the
// part bits. Returns false for an unknown handle or part, leaving span as it was.
bool BridgeSimulator::resolve(uint32_t id, Span& span) const {
    if (id == SPAN_CALL_SITE) {
        span = call_site_;
        return true;
    }
    // An upper part of 3 means handle 2; of 0, it wraps to the largest uint32_t, which the bounds
    // check rejects.
    const uint32_t handle = (id >> SPAN_PART_BITS) - 1;
    const uint32_t part = id & ((1u << SPAN_PART_BITS) - 1);
    if (handle >= trees_.size()) return false;
    const Tree tree = trees_[handle];
    const Token& t = (*tree.stream)[tree.index];
    if (tree.rest_end != 0) {
        // A Rest stands for several trees; only the first one's span is its.
        if (part != SPAN_PART_TREE) return false;
        span = t.span;
    } else if (t.kind != TokenKind::Open) {
        if (part != SPAN_PART_TREE) return false;
        span = t.span;
    } else if (part == SPAN_PART_TREE) {
        span = t.span;
    } else if (part == SPAN_PART_CLOSE) {
        span = (*tree.stream)[tree.stream->close_of(tree.index)].span;
    } else if (part == SPAN_PART_WHOLE) {
        span = t.whole_span;
    } else {
        return false;
    }
    return true;
}

void BridgeSimulator::append_original(uint32_t handle, TokenStream& out) const {
    const Tree tree = trees_[handle];
    if (tree.rest_end != 0) {
        out.append(*tree.stream, tree.index, tree.rest_end);
    } else {
        out.append_tree(*tree.stream, tree.index);
    }
}

bool BridgeSimulator::append_contents(uint32_t handle, TokenStream& out) const {
    if (handle >= trees_.size() || trees_[handle].rest_end != 0) return false;
    const Tree tree = trees_[handle];
    if ((*tree.stream)[tree.index].kind != TokenKind::Open) return false;
    out.append(*tree.stream, tree.index + 1, tree.stream->close_of(tree.index));
    return true;
}

namespace {

template <class T>
T load(const uint8_t* p) {
    T value;
    // Copied bytewise, as the response buffer promises no alignment for T.
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace

// Checks the response as it reads it and appends the trees its records stand for to out, stopping
// at the first broken rule with a message in error and out empty. Kept trees are numbered in the
// order their records come, groups and Keeps in one sequence.
bool BridgeSimulator::rebuild(const std::vector<uint8_t>& response, TokenStream& out, std::string& error) const {
    out.clear();
    error.clear();
    auto fail = [&](std::string what) {
        error = std::move(what);
        out.clear();
        return false;
    };
    const uint8_t* data = response.data();
    const size_t size = response.size();
    if (size < sizeof(ResponseHeader)) return fail("response shorter than its header");
    const auto header = load<ResponseHeader>(data);
    if (header.magic != RESPONSE_MAGIC) return fail("response has a bad magic number");
    // Computed in 64 bits so that a large record count cannot wrap; equality rejects missing and
    // surplus bytes alike, and the pool view below relies on it.
    const uint64_t expected = sizeof(ResponseHeader) + uint64_t{header.records} * sizeof(Record) + header.text_bytes;
    if (expected != size) return fail("response size does not match its header");
    const uint8_t* records = data + sizeof(ResponseHeader);
    const std::string_view pool(reinterpret_cast<const char*>(records) + size_t{header.records} * sizeof(Record),
                                header.text_bytes);
    if (header.status == STATUS_FAILED) return fail("engine failure: " + std::string(pool));
    if (header.status != STATUS_OK) return fail("unknown response status " + std::to_string(header.status));

    std::vector<size_t> opens;
    // Kept trees by number: where they begin in `out`, and their copy once
    // complete, and whether a Keep kept them; the kept numbers of the open
    // groups (0: not kept); the Keeps being read: their last record, their
    // number and how many groups were open at them.
    struct Kept {
        size_t begin;
        bool complete = false;
        bool run = false;
        bool ends_joint = false;  // a run's last tree is a joint punctuation
        TokenStream trees;
    };
    std::vector<Kept> kept;
    std::vector<uint32_t> kept_groups;
    struct OpenKeep {
        uint32_t end, number;
        size_t depth;
    };
    std::vector<OpenKeep> keeps;
    // Whether the tree placed last is a joint punctuation: the compiler
    // glues a stream placed after it by its first tree alone, so that `.`
    // then a stream `.=` would not make `..=`.
    bool after_joint = false;
    for (uint32_t i = 0; i < header.records; ++i) {
        const auto r = load<Record>(records + size_t{i} * sizeof(Record));
        const uint32_t kind = r.kind();
        const uint32_t flags = r.flags();
        const std::string at = "record " + std::to_string(i) + ": ";
        Span resolved, whole;
        auto span = [&](uint32_t id) -> bool { return resolve(id, resolved); };
        auto text = [&]() -> std::optional<std::string_view> {
            // Compared by subtraction, since r.a + r.b could wrap: with a pool of 10 bytes, r.a =
            // 8 and r.b = 3 fails as 3 > 2.
            if (r.a > pool.size() || r.b > pool.size() - r.a) return std::nullopt;
            return pool.substr(r.a, r.b);
        };
        if (kind == KIND_CLOSE && !keeps.empty() && keeps.back().depth == opens.size())
            return fail(at + "a Keep over part of a group");
        const bool stream = kind == KIND_KEEP ||
                            (kind == KIND_AGAIN && r.a < kept.size() && kept[r.a].run);
        if (stream && after_joint) return fail(at + "a stream right after a joint punctuation");
        if (kind == KIND_AGAIN && r.a < kept.size())
            after_joint = kept[r.a].ends_joint;
        else if (kind != KIND_KEEP)
            after_joint = kind == KIND_PUNCT && (flags & FLAG_JOINT) != 0;
        switch (kind) {
        case KIND_ORIGINAL: {
            if (flags & ~FLAG_REST) return fail(at + "unknown flags on an Original record");
            if (r.a >= trees_.size()) return fail(at + "unknown handle " + std::to_string(r.a));
            const Tree& tree = trees_[r.a];
            if (((flags & FLAG_REST) != 0) != (tree.rest_end != 0))
                return fail(at + "FLAG_REST does not match the handle");
            append_original(r.a, out);
            break;
        }
        case KIND_CONTENTS:
            if (flags != 0 || r.span != SPAN_CALL_SITE || r.b != 0)
                return fail(at + "unknown flags or fields on a Contents record");
            if (r.a >= trees_.size()) return fail(at + "unknown handle " + std::to_string(r.a));
            if (!append_contents(r.a, out)) return fail(at + "Contents of a handle that is not a group");
            break;
        case KIND_IDENT:
        case KIND_LITERAL: {
            const bool ident = kind == KIND_IDENT;
            if (flags & ~(ident ? FLAG_RAW : 0)) return fail(at + "unknown flags");
            if (!span(r.span)) return fail(at + "unknown span id " + std::to_string(r.span));
            const auto t = text();
            if (!t) return fail(at + "text outside the pool");
            if (ident) {
                const bool raw = (flags & FLAG_RAW) != 0;
                if (!is_valid_identifier(*t, raw))
                    return fail(at + "`" + (raw ? "r#" : "") + std::string(*t) + "` is not an identifier");
                out.push_ident(*t, resolved, raw);
            } else {
                if (!is_valid_literal(*t)) return fail(at + "`" + std::string(*t) + "` is not a literal");
                out.push_literal(*t, resolved);
            }
            break;
        }
        case KIND_PUNCT:
            if (flags & ~FLAG_JOINT) return fail(at + "unknown flags");
            if (!span(r.span)) return fail(at + "unknown span id " + std::to_string(r.span));
            // Checked on the full 32 bits, before the cast to char could drop some.
            if (!is_valid_punct(r.a)) return fail(at + std::to_string(r.a) + " is not a punctuation character");
            out.push_punct(static_cast<char>(r.a), (flags & FLAG_JOINT) ? Spacing::Joint : Spacing::Alone, resolved);
            break;
        case KIND_OPEN:
            if (flags > DELIMITER_NONE) return fail(at + "unknown delimiter " + std::to_string(flags));
            if (!resolve(r.a, whole) || !span(r.span)) return fail(at + "unknown span id on an Open record");
            // r.b is 1 + the kept number, so the first kept group has 1 while kept is still empty;
            // 0 means not kept.
            if (r.b != 0 && r.b - 1 != kept.size()) return fail(at + "a kept group numbered out of order");
            if (r.b != 0) kept.push_back({out.size(), false, false, false, TokenStream{}});
            kept_groups.push_back(r.b);
            // A new group has one span for both delimiters: the whole.
            opens.push_back(out.open_group(static_cast<Delimiter>(flags), whole, whole));
            break;
        case KIND_KEEP:
            if (flags != 0 || r.span != SPAN_CALL_SITE) return fail(at + "unknown flags or span on a Keep");
            if (r.a != kept.size()) return fail(at + "a Keep numbered out of order");
            // r.b counts the records that follow: a Keep at index 4 of 10 records can cover at
            // most 5. The subtraction cannot wrap, as i is below the count.
            if (r.b > header.records - i - 1) return fail(at + "a Keep past the last record");
            if (!keeps.empty() && i + r.b > keeps.back().end)
                return fail(at + "a Keep past the end of the Keep around it");
            // An empty run is complete at once; another is completed by the loop at the end, when
            // record i + r.b is done.
            kept.push_back({out.size(), r.b == 0, true, false, TokenStream{}});
            if (r.b != 0) keeps.push_back({i + r.b, r.a, opens.size()});
            break;
        case KIND_AGAIN:
            if ((flags & ~FLAG_LAST_USE) != 0 || r.span != SPAN_CALL_SITE || r.b != 0)
                return fail(at + "unknown flags or fields on an Again");
            // Not complete means still being read or released by its last use, so a kept tree
            // cannot contain itself.
            if (r.a >= kept.size() || !kept[r.a].complete) return fail(at + "Again names what is not kept");
            out.append(kept[r.a].trees);
            // After the last Again the bridge keeps nothing of it.
            if (flags & FLAG_LAST_USE) kept[r.a].complete = false;
            break;
        case KIND_CLOSE:
            if (opens.empty()) return fail(at + "Close without Open");
            if (flags != static_cast<uint32_t>(out[opens.back()].delimiter))
                return fail(at + "Close does not match its Open");
            // The id must resolve, though the Close takes the whole span stored at its Open.
            if (!span(r.span)) return fail(at + "unknown span id " + std::to_string(r.span));
            out.close_group(opens.back(), out[opens.back()].whole_span);
            if (const uint32_t number = kept_groups.back(); number != 0) {
                Kept& group = kept[number - 1];
                // Copied, delimiters included, into a stream of its own, so an Again does not
                // append out to itself.
                group.trees.append(out, group.begin, out.size());
                group.complete = true;
            }
            kept_groups.pop_back();
            opens.pop_back();
            break;
        default:
            return fail(at + "unknown record kind " + std::to_string(kind));
        }
        // A loop because nested Keeps may end on the same record; the innermost comes off first.
        while (!keeps.empty() && i == keeps.back().end) {
            Kept& run = kept[keeps.back().number];
            run.trees.append(out, run.begin, out.size());
            run.complete = true;
            run.ends_joint = after_joint;
            keeps.pop_back();
        }
    }
    // Keeps need no such check: their ends were held to the last record.
    if (!opens.empty()) return fail("unclosed group");
    return true;
}

TokenStream BridgeSimulator::expand(uint32_t entry, std::string& error) {
    TokenStream out;
    Call result = call(entry);
    if (result.status != ABI_OK) {
        error = "tf_abi_expand returned " + std::to_string(result.status);
        return out;
    }
    if (!rebuild(result.response, out, error)) out.clear();
    return out;
}

}  // namespace tf::simulator
