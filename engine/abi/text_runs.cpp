/*
 * Turns stretches of sibling trees already marked runnable into source text, each stretch sent as
 * one record. TextRuns::emit asks text_run_end how far the stretch from an entry reaches, spells
 * it with append_run_text, and looks the text up among those already in the pool. Its numbers
 * index offsets_ and sizes_ and refer to pool positions, so each call on one TextRuns needs the
 * same pool, with its earlier bytes unmoved.
 */
#include "abi/text_runs.h"

#include <cstring>

namespace tf::wire {

namespace {

// Fewer entries than this, without a group or a literal, cost the bridge
// less as records (built on its side) than as a call of the lexer.
constexpr size_t kMinRunEntries = 3;

char punct_char(const Token& t) { return static_cast<char>(t.text_offset); }

char open_char(Delimiter d) { return d == Delimiter::Parenthesis ? '(' : d == Delimiter::Bracket ? '[' : '{'; }
// Delimiter::None would come out as a brace here; run_group turns such groups down.
char close_char(Delimiter d) { return d == Delimiter::Parenthesis ? ')' : d == Delimiter::Bracket ? ']' : '}'; }

}  // namespace

bool run_leaf(const TokenStream& output, size_t k, Span call_site) {
    const Token& t = output.tokens()[k];
    if (t.span != call_site) return false;
    switch (t.kind) {
    case TokenKind::Ident: {
        std::string_view name = output.text(k);
        return !name.empty() && name[0] != '$';
    }
    case TokenKind::Literal: {
        std::string_view text = output.text(k);
        return !text.empty() && text[0] != '-';
    }
    case TokenKind::Punct:
        return punct_char(t) != '\'';
    default:
        return false;
    }
}

size_t text_run_end(const TokenStream& output, const PodVector<uint8_t>& runnable, size_t k) {
    const PodVector<Token>& tokens = output.tokens();
    const size_t n = tokens.size();
    size_t end = k;
    bool rich = false;  // holds a group or a literal
    while (end < n && tokens[end].kind != TokenKind::Close && runnable[end]) {
        const Token& t = tokens[end];
        const size_t next = output.tree_end(end);
        // The bound is tested first because the joint may be the stream's last entry. A following
        // Close also stops the run, as joins accepts only punctuation.
        if (is_joint_punct(t) && (next >= n || !runnable[next] || !joins(t, tokens[next]))) break;
        rich = rich || t.kind == TokenKind::Open || t.kind == TokenKind::Literal;
        end = next;
    }
    // Entries are counted, not trees: `a .` has two and yields k, `a . b` has three and is taken,
    // and `( )` is taken as a group.
    return rich || end - k >= kMinRunEntries ? end : k;
}

void append_run_text(const TokenStream& output, size_t begin, size_t end, std::string& text) {
    for (size_t k = begin; k < end; ++k) {
        const Token& t = output[k];
        switch (t.kind) {
        case TokenKind::Ident:
            if (t.raw) text += "r#";
            text += output.text(t);
            text += ' ';
            break;
        case TokenKind::Literal:
            text += output.text(t);
            text += ' ';
            break;
        case TokenKind::Punct:
            text += punct_char(t);
            // The space keeps separate tokens apart for the lexer, while a joint character gets
            // none. The group `(x, y)` becomes "(x , y ) ".
            if (t.spacing == Spacing::Alone) text += ' ';
            break;
        case TokenKind::Open:
            text += open_char(t.delimiter);
            break;
        case TokenKind::Close:
            text += close_char(t.delimiter);
            text += ' ';
            break;
        }
    }
}

size_t TextRuns::emit(const TokenStream& output, const PodVector<uint8_t>& runnable, size_t k,
                      PodVector<Record>& records, std::string& pool) {
    const size_t end = text_run_end(output, runnable, k);
    if (end == k) return k;
    text_.clear();
    append_run_text(output, k, end, text_);
    const uint64_t hash = hash_text(text_);
    int32_t number = numbers_.find(hash, [&](int32_t n) {
        // Different texts can share a hash, so length and bytes decide.
        return sizes_[n] == text_.size() && std::string_view(pool).substr(offsets_[n], sizes_[n]) == text_;
    });
    // Past the last number the tokens go one record each.
    if (number < 0 && offsets_.size() < MAX_TEXT_RUNS) {
        number = static_cast<int32_t>(offsets_.size());
        numbers_.add(hash, number);
        // The offset must be read before the append: with 40 bytes in the pool, a 9-byte text gets
        // offset 40.
        offsets_.push_back(static_cast<uint32_t>(pool.size()));
        sizes_.push_back(static_cast<uint32_t>(text_.size()));
        pool.append(text_);
    }
    if (number < 0) return k;
    records.push_back({make_tag(KIND_TEXT_RUN, static_cast<uint32_t>(number)), SPAN_CALL_SITE, offsets_[number],
                       static_cast<uint32_t>(text_.size())});
    return end;
}

}  // namespace tf::wire
