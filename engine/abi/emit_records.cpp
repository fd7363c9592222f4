/*
 * Turns the output tokens into a flat list of records plus a pool of text, in one walk from left
 * to right. At each position a fold is tried first, then a group with kept contents, then a reused
 * tree, and last a record for the single token. The first three skip everything they cover, while
 * the last advances by one token, so the trees inside a changed group are each considered in turn.
 */
#include "abi/emit_records.h"

namespace tf::wire {

namespace {

Record open_record(const Token& t) {
    return {make_tag(KIND_OPEN, static_cast<uint32_t>(t.delimiter)), t.span.id, t.whole_span.id, 0};
}

Record close_record(const Token& t) {
    return {make_tag(KIND_CLOSE, static_cast<uint32_t>(t.delimiter)), t.span.id, 0, 0};
}

// The offset must be taken before the text is appended. With 5 bytes in the pool, the text "foo"
// gets offset 5 and length 3, and the pool grows to 8.
void text_record(uint32_t kind, uint32_t flags, const TokenStream& output, const Token& t, Emitted& out) {
    const std::string_view text = output.text(t);
    out.records.push_back({make_tag(kind, flags), t.span.id, static_cast<uint32_t>(out.pool.size()),
                           static_cast<uint32_t>(text.size())});
    out.pool.append(text);
}

}  // namespace

const char* emit_records(const TokenStream& output, const PodVector<uint8_t>& reuse, const Request& request,
                         RepeatFolder& folder, Emitted& out) {
    const PodVector<Token>& tokens = output.tokens();
    const size_t n = tokens.size();
    PodVector<Record>& records = out.records;
    // Outside folds, no tree needs more records than it has tokens: a kept-contents group takes
    // three, and it has at least an Open, one token and a Close.
    records.reserve(n);
    bool after_joint = false;  // a kept run right after a joint punctuation could join it
    for (size_t k = 0; k < n;) {
        const Token& t = tokens[k];
        // When the folder returns another index, the tokens before it are dealt with and must not
        // be emitted again below.
        if (const size_t next = folder.reach(k, records, after_joint); next != k) {
            k = next;
            continue;
        }
        if (t.kind == TokenKind::Open && reuse[k] == kContents) {
            // The input group is the one whose first tree comes first.
            const Request::Location* first = origin_of(output, k + 1, request);
            // The input group's Open stands directly before its first tree: a tree at index 8
            // means the Open is at 7. Index 0 has no token before it, so no group could be named.
            if (!first || first->index == 0) return "internal engine failure: lost contents";
            const uint32_t group = first->stream->tokens()[first->index - 1].handle;
            const size_t close = output.close_of(k);
            records.push_back(open_record(t));
            // Only the delimiters are written anew, with the output's spans; the contents are
            // named by the input group's handle.
            records.push_back({make_tag(KIND_CONTENTS, 0), SPAN_CALL_SITE, group, 0});
            records.push_back(close_record(tokens[close]));
            k = close + 1;
            after_joint = false;
            continue;
        }
        if (t.kind != TokenKind::Close && reuse[k]) {
            // Only a lazy group can be a Rest.
            const bool rest = t.kind == TokenKind::Open && t.is_lazy() && request.is_rest(t.handle);
            records.push_back({make_tag(KIND_ORIGINAL, rest ? FLAG_REST : 0), 0, t.handle, 0});
            // For a group this steps past its Close too, so no separate Close record follows.
            k = output.tree_end(k);
            after_joint = false;
            continue;
        }
        after_joint = t.kind == TokenKind::Punct && t.spacing == Spacing::Joint;
        switch (t.kind) {
        case TokenKind::Ident: {
            const Token& loaded = output[k];
            text_record(KIND_IDENT, loaded.raw ? FLAG_RAW : 0, output, loaded, out);
            break;
        }
        case TokenKind::Literal:
            text_record(KIND_LITERAL, 0, output, output[k], out);
            break;
        case TokenKind::Punct:
            // Punctuation carries its `text_offset` in the record itself and adds nothing to the
            // pool.
            records.push_back({make_tag(KIND_PUNCT, t.spacing == Spacing::Joint ? FLAG_JOINT : 0), t.span.id,
                               t.text_offset, 0});
            break;
        case TokenKind::Open:
            records.push_back(open_record(t));
            break;
        case TokenKind::Close:
            records.push_back(close_record(t));
            break;
        }
        ++k;
    }
    return nullptr;
}

}  // namespace tf::wire
