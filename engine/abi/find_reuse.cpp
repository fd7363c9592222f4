#include "abi/find_reuse.h"

#include <cstring>

namespace tf::wire {

namespace {

// Whether output token `k` is still input token `index` of `in`: unlike
// tokens/same_token.h, it compares an output token with the input token its
// handle names, whose extent and handle are the input's. A text that came
// from the source is the input's own by construction (only renaming changes
// a text, and it drops the handle), so it is not fetched to be compared.
bool still_input_token(const TokenStream& out, size_t k, const TokenStream& in, size_t index) {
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

// A group of the output being walked, and the input group whose trees it
// may still hold.
struct Frame {
    size_t open;
    const TokenStream* in;  // the input group's contents: stream,
    size_t next, close;     // next tree expected, and its Close
    bool own;               // the group's own Open equals the input's
    bool trees = true;      // every tree so far is the input's next
    bool any = false;       // a tree has come

    // Whether the next tree, whose input tree is `origin`, is the input
    // group's next.
    bool fits(const Request::Location* origin) {
        const bool first = !any;
        any = true;
        // A new group knows no input group until its first tree: the one
        // whose first tree that is, if any, whose trees it may hold.
        if (first && !in && origin && origin->index > 0) {
            const Token& before = origin->stream->tokens()[origin->index - 1];
            if (before.kind == TokenKind::Open && !before.is_lazy()) {
                in = origin->stream;
                next = origin->index;
                close = origin->stream->close_of(origin->index - 1);
            }
        }
        if (!origin || origin->stream != in || origin->index != next || next >= close) return false;
        next = in->tree_end(next);
        return true;
    }
};

}  // namespace

const Request::Location* origin_of(const TokenStream& out, size_t k, const Request& request) {
    const Token& t = out.tokens()[k];
    if (t.handle == kNoHandle || t.handle >= request.by_handle().size()) return nullptr;
    const Request::Location& loc = request.by_handle()[t.handle];
    if (!still_input_token(out, k, *loc.stream, loc.index)) return nullptr;
    return &loc;
}

const char* find_reuse(const TokenStream& output, const RepeatList& repeats, const Request& request,
                       const EncodePasses& passes, PodVector<uint8_t>& reuse) {
    const PodVector<Token>& tokens = output.tokens();
    const size_t n = tokens.size();
    reuse.assign(n, 0);
    PodVector<Frame> frames;
    size_t next_repeat = 0;
    for (size_t k = 0; k < n;) {
        const Token& t = tokens[k];
        if (next_repeat < repeats.size() && repeats[next_repeat].begin == k) {
            // Each tree as its source's; the group around it holds the
            // copy's own literal, so it is new whatever its other trees are.
            const RepeatNote& r = repeats[next_repeat++];
            std::memcpy(&reuse[k], &reuse[r.source], r.end - r.begin);
            if (!frames.empty()) {
                frames.back().trees = false;
                frames.back().any = true;
            }
            k = r.end;
            continue;
        }
        if (t.kind == TokenKind::Close) {
            if (frames.empty()) return "internal engine failure: unbalanced output";
            Frame f = frames.back();
            frames.pop_back();
            const bool whole = f.in && f.trees && f.next == f.close;
            if (whole && f.own && still_input_token(output, k, *f.in, f.close)) {
                reuse[f.open] = kReused;
            } else if (whole && f.any) {
                reuse[f.open] = kContents;
            }
            if (!frames.empty()) frames.back().trees = frames.back().trees && reuse[f.open] == kReused;
            ++k;
            continue;
        }
        const bool lazy_group = t.kind == TokenKind::Open && t.is_lazy();
        const Request::Location* origin = passes.reuse || lazy_group ? origin_of(output, k, request) : nullptr;
        if (!frames.empty()) {
            Frame& parent = frames.back();
            // Once a group is known to have changed, its trees need no
            // checking against the input's.
            parent.trees = passes.reuse && parent.trees && parent.fits(origin);
        }
        if (t.kind == TokenKind::Open && !lazy_group) {
            Frame f{k, nullptr, 0, 0, origin != nullptr};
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
        if (lazy_group) {
            // A lazy group was never looked into, so nothing can have
            // changed inside it; one whose own token changed is a bug.
            if (!origin) return "internal engine failure: a lazy group was changed";
            k += 2;
            continue;
        }
        ++k;
    }
    if (!frames.empty()) return "internal engine failure: unbalanced output";
    return nullptr;
}

}  // namespace tf::wire
