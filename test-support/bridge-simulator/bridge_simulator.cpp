#include "bridge_simulator.h"

#include <cstring>

#include "abi/wire.h"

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

BridgeSimulator::BridgeSimulator(const TokenStream& args, const TokenStream& item, Span call_site)
    : call_site_(call_site), bridge_{this, &answer_group, &answer_text, &answer_group_head} {
    std::vector<uint32_t> words{REQUEST_MAGIC, WIRE_VERSION, 0, 0};
    marshal(args, 0, args.size(), words);
    words[2] = static_cast<uint32_t>((words.size() - REQUEST_HEADER_WORDS) / TREE_RECORD_WORDS);
    marshal(item, 0, item.size(), words);
    words[3] = static_cast<uint32_t>((words.size() - REQUEST_HEADER_WORDS) / TREE_RECORD_WORDS) - words[2];
    request_.resize(words.size() * 4);
    std::memcpy(request_.data(), words.data(), request_.size());
}

void BridgeSimulator::marshal(const TokenStream& s, size_t begin, size_t end, std::vector<uint32_t>& words) {
    // Invisible groups go inline, so the walk keeps the Close entries it
    // owes them; every other group is one lazy record.
    words.reserve(words.size() + (end - begin) * TREE_RECORD_WORDS);
    for (size_t i = begin; i < end;) {
        const Token& t = s[i];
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
    bool in_attributes = true;
    uint32_t since_attribute = 0;  // trees since the last whole inner attribute
    size_t i = begin;
    while (i < end && since_attribute < HEAD_TREES_AFTER_ATTRIBUTES) {
        const Token& t = s[i];
        if (in_attributes) {
            in_attributes =
                (since_attribute == 0 && t.kind == TokenKind::Punct && t.text_offset == '#') ||
                (since_attribute == 1 && t.kind == TokenKind::Punct && t.text_offset == '!') ||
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

int BridgeSimulator::answer(void* context, uint32_t handle, bool head, const uint8_t** answer, size_t* size) {
    auto& self = *static_cast<BridgeSimulator*>(context);
    self.answer_.reset();
    if (self.fault_ == Fault::GroupFails) return CALLBACK_FAILED;
    const std::string asked = "the contents of handle " + std::to_string(handle);
    if (handle >= self.trees_.size()) {
        self.refused_.push_back(asked + ", which names no tree handed out");
        return CALLBACK_FAILED;
    }
    const Tree tree = self.trees_[handle];
    const Token& open = (*tree.stream)[tree.index];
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
    if (self.fault_ == Fault::RestInGroup && !head && cut > begin) cut = tree.stream->tree_end(begin);
    if (cut != close) {
        self.trees_.push_back({tree.stream, cut, close, handle});
        words.insert(words.end(), {make_tag(KIND_REST, 0), 0});
    }
    words[1] = static_cast<uint32_t>((words.size() - GROUP_HEADER_WORDS) / TREE_RECORD_WORDS);
    if (self.fault_ == Fault::GroupOutOfOrder) words[0] += 1;
    self.answer_.reset(new uint32_t[words.size()]);
    std::memcpy(self.answer_.get(), words.data(), words.size() * 4);
    *answer = reinterpret_cast<const uint8_t*>(self.answer_.get());
    *size = words.size() * 4 - (self.fault_ == Fault::GroupTruncated ? 1 : 0);
    return CALLBACK_OK;
}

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
    const size_t prefix = t.raw ? 2 : 0;
    const size_t written = self.fault_ == Fault::EmptyText ? 0 : prefix + name.size();
    if (!kExactTextBuffers && prefix == 0) {
        // The input stream's own text lives as long as the call.
        *text = reinterpret_cast<const uint8_t*>(name.data());
        *size = written;
        return CALLBACK_OK;
    }
    // new char[0] is a valid pointer that owns nothing, like an empty answer.
    self.texts_.emplace_back(new char[written]);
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

BridgeSimulator::Call BridgeSimulator::call(uint32_t entry, const std::vector<uint8_t>& request) {
    Call result;
    uint8_t* data = nullptr;
    size_t size = 0;
    result.status = tf_abi_expand(entry, request.data(), request.size(), &bridge_, &data, &size);
    if (result.status == ABI_OK) {
        result.response.assign(data, data + size);
        tf_abi_free(data);
    }
    answer_.reset();  // the engine's views end with the call
    texts_.clear();
    return result;
}

bool BridgeSimulator::resolve(uint32_t id, Span& span) const {
    if (id == SPAN_CALL_SITE) {
        span = call_site_;
        return true;
    }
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

uint32_t word(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t w;
    std::memcpy(&w, bytes.data() + index * 4, 4);
    return w;
}

bool is_identifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (unsigned char c : name) {
        if (c < 0x80 && !(c == '_' || std::isalnum(c))) return false;
    }
    return true;
}

}  // namespace

bool BridgeSimulator::rebuild(const std::vector<uint8_t>& bytes, TokenStream& out, std::string& error) const {
    out.clear();
    if (bytes.size() < RESPONSE_HEADER_WORDS * 4 || word(bytes, 0) != RESPONSE_MAGIC) {
        error = "malformed response header";
        return false;
    }
    const uint32_t status = word(bytes, 1);
    const size_t records = word(bytes, 2);
    const size_t text_bytes = word(bytes, 3);
    const size_t body = RESPONSE_HEADER_WORDS;
    if (bytes.size() != (body + records * RECORD_WORDS) * 4 + text_bytes) {
        error = "response size does not match its header";
        return false;
    }
    const std::string_view pool(reinterpret_cast<const char*>(bytes.data()) + (body + records * RECORD_WORDS) * 4,
                                text_bytes);
    if (status != STATUS_OK) {
        error = "engine failure: " + std::string(pool);
        return false;
    }
    std::vector<size_t> open;
    // The trees given away by their last use.
    std::vector<uint8_t> given(trees_.size(), 0);
    // What Keep records and kept groups kept, by number: where it began in
    // `out`, and its copy once complete. The Keeps being read: their last
    // record, their number, and how many groups were open at them.
    struct Kept {
        size_t begin;
        bool complete = false;
        TokenStream trees;
    };
    std::vector<Kept> kept;
    std::vector<uint32_t> kept_groups;  // numbers of the open groups kept, 0 for none
    struct OpenKeep {
        size_t end, slot, depth;
    };
    std::vector<OpenKeep> keeps;
    auto live_span = [&](uint32_t id) {
        const uint32_t handle = (id >> SPAN_PART_BITS) - 1;
        return id == SPAN_CALL_SITE || handle >= given.size() || !given[handle];
    };
    for (size_t r = 0; r < records; ++r) {
        const size_t base = body + r * RECORD_WORDS;
        const uint32_t tag = word(bytes, base), span_id = word(bytes, base + 1);
        const uint32_t a = word(bytes, base + 2), b = word(bytes, base + 3);
        const uint32_t kind = kind_of_tag(tag), flags = flags_of_tag(tag);
        Span span;
        auto text = [&](std::string_view& t) {
            if (a > pool.size() || b > pool.size() - a || b == 0) return false;
            t = pool.substr(a, b);
            return true;
        };
        std::string_view t;
        auto fail = [&](std::string message) {
            error = std::move(message) + " (record " + std::to_string(r) + ")";
            return false;
        };
        // A Close's span is not read: the group takes its Open's whole span.
        if ((kind != KIND_CLOSE && !live_span(span_id)) || (kind == KIND_OPEN && !live_span(a)))
            return fail("a span named after its last use");
        if (kind == KIND_CLOSE && !keeps.empty() && keeps.back().depth == open.size())
            return fail("a Keep over part of a group");
        switch (kind) {
        case KIND_ORIGINAL: {
            if (a >= trees_.size()) return fail("unknown handle");
            const bool rest = trees_[a].rest_end != 0;
            if (((flags & FLAG_REST) != 0) != rest) return fail("FLAG_REST on the wrong handle");
            if (given[a] || (rest && given[trees_[a].group])) return fail("a tree named after its last use");
            if (flags & FLAG_LAST_USE) {
                if (rest) return fail("FLAG_LAST_USE on a Rest");
                given[a] = 1;
            }
            append_original(a, out);
            break;
        }
        case KIND_CONTENTS:
            if (a >= trees_.size() || given[a]) return fail("contents of a tree named after its last use");
            if (!append_contents(a, out)) return fail("contents of what is not a group");
            break;
        case KIND_IDENT:
            if (!resolve(span_id, span)) return fail("unknown span");
            if (!text(t) || !is_identifier(t)) return fail("not an identifier");
            out.push_ident(t, span, (flags & FLAG_RAW) != 0);
            break;
        case KIND_PUNCT:
            if (!resolve(span_id, span)) return fail("unknown span");
            if (a == 0 || a >= 0x80 || !std::strchr("=<>!~+-*/%^&|@.,;:#$?'", static_cast<int>(a)))
                return fail("not a punctuation character");
            out.push_punct(static_cast<char>(a), (flags & FLAG_JOINT) ? Spacing::Joint : Spacing::Alone, span);
            break;
        case KIND_LITERAL:
            if (!resolve(span_id, span)) return fail("unknown span");
            if (!text(t)) return fail("not a literal");
            out.push_literal(t, span);
            break;
        case KIND_OPEN:
            if (flags > DELIMITER_NONE) return fail("unknown delimiter");
            // A new group has one span for both delimiters: the whole.
            if (!resolve(a, span)) return fail("unknown span");
            if (b != 0 && b - 1 != kept.size()) return fail("a kept group numbered out of order");
            if (b != 0) kept.push_back({out.size()});
            kept_groups.push_back(b);
            open.push_back(out.open_group(static_cast<Delimiter>(flags), span, span));
            break;
        case KIND_KEEP:
            if (a != kept.size()) return fail("a Keep numbered out of order");
            if (b > records - r - 1) return fail("a Keep past the last record");
            if (!keeps.empty() && r + b > keeps.back().end) return fail("a Keep past the end of the Keep around it");
            kept.push_back({out.size(), b == 0});
            if (b != 0) keeps.push_back({r + b, a, open.size()});
            break;
        case KIND_AGAIN:
            if (a >= kept.size() || !kept[a].complete) return fail("Again names what is not kept");
            out.append(kept[a].trees);
            // The bridge keeps nothing after the last Again.
            if (flags & FLAG_LAST_USE) kept[a].complete = false;
            break;
        case KIND_CLOSE:
            if (open.empty()) return fail("Close without Open");
            out.close_group(open.back(), out[open.back()].whole_span);
            if (const uint32_t number = kept_groups.back(); number != 0) {
                Kept& group = kept[number - 1];
                group.trees.append(out, group.begin, out.size());
                group.complete = true;
            }
            kept_groups.pop_back();
            open.pop_back();
            break;
        default:
            return fail("unknown record kind");
        }
        while (!keeps.empty() && r == keeps.back().end) {
            Kept& run = kept[keeps.back().slot];
            run.trees.append(out, run.begin, out.size());
            run.complete = true;
            keeps.pop_back();
        }
    }
    if (!open.empty()) {
        error = "unclosed group";
        return false;
    }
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
