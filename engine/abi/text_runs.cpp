#include "abi/text_runs.h"

#include <cstring>

namespace tf::wire {

namespace {

// Fewer entries than this, without a group or a literal, cost the bridge
// less as records (built on its side) than as a call of the lexer.
constexpr size_t kMinRunEntries = 3;

char punct_char(const Token& t) { return static_cast<char>(t.text_offset); }

bool is_joint_punct(const Token& t) { return t.kind == TokenKind::Punct && t.spacing == Spacing::Joint; }

// Whether a joint punctuation `before` may be written directly before the
// tree `after`: only another punctuation, and not `//` or `/*`.
bool joins(const Token& before, const Token& after) {
    if (after.kind != TokenKind::Punct) return false;
    const char a = punct_char(after);
    return !(punct_char(before) == '/' && (a == '/' || a == '*'));
}

bool leaf_lexes_back(const TokenStream& output, size_t k) {
    const Token& t = output[k];
    switch (t.kind) {
    case TokenKind::Ident: {
        std::string_view name = output.text(t);
        return !name.empty() && name[0] != '$';
    }
    case TokenKind::Literal: {
        std::string_view text = output.text(t);
        return !text.empty() && text[0] != '-';
    }
    case TokenKind::Punct:
        return punct_char(t) != '\'';
    default:
        return false;
    }
}

char open_char(Delimiter d) { return d == Delimiter::Parenthesis ? '(' : d == Delimiter::Bracket ? '[' : '{'; }
char close_char(Delimiter d) { return d == Delimiter::Parenthesis ? ')' : d == Delimiter::Bracket ? ']' : '}'; }

}  // namespace

PodVector<uint8_t> text_run_trees(const TokenStream& output, const PodVector<uint8_t>& reuse,
                                    Span call_site, const PodVector<TokenStream::Repeat>& repeats) {
    const PodVector<Token>& tokens = output.tokens();
    const size_t n = tokens.size();
    PodVector<uint8_t> runnable(n, 0);
    struct Frame {
        size_t open;
        bool ok;
        const Token* joint;  // the previous child, if a joint punctuation
    };
    PodVector<Frame> frames;
    // A child of the innermost group is known: the group can stand in a run
    // only if every child can, and each joint punctuation joins the next.
    auto child = [&](const Token& t, bool ok) {
        if (frames.empty()) return;
        Frame& f = frames.back();
        f.ok = f.ok && ok && (!f.joint || joins(*f.joint, t));
        f.joint = is_joint_punct(t) ? &t : nullptr;
    };
    size_t next_repeat = 0;
    for (size_t k = 0; k < n;) {
        const Token& t = tokens[k];
        if (next_repeat < repeats.size() && repeats[next_repeat].begin == k) {
            // A repeat lies in a group that holds a tree of the copy's own
            // (its literal, reused), which no run can hold.
            const TokenStream::Repeat& r = repeats[next_repeat++];
            std::memcpy(&runnable[k], &runnable[r.source], r.end - r.begin);
            if (!frames.empty()) {
                frames.back().ok = false;
                frames.back().joint = nullptr;
            }
            k = r.end;
            continue;
        }
        if (t.kind == TokenKind::Close) {
            Frame f = frames.back();
            frames.pop_back();
            const Token& open = tokens[f.open];
            runnable[f.open] = f.ok && !f.joint && t.span == call_site;
            child(open, runnable[f.open]);
            ++k;
            continue;
        }
        if (reuse[k]) {
            child(t, false);
            k = output.tree_end(k);
            continue;
        }
        if (t.kind == TokenKind::Open) {
            // A lazy group is always reused; a new one is ours to write.
            frames.push_back({k, t.delimiter != Delimiter::None && t.span == call_site &&
                                     t.whole_span == call_site && !t.is_lazy(),
                              nullptr});
            ++k;
            continue;
        }
        runnable[k] = t.span == call_site && leaf_lexes_back(output, k);
        child(t, runnable[k]);
        ++k;
    }
    return runnable;
}

size_t text_run_end(const TokenStream& output, const PodVector<uint8_t>& runnable, size_t k) {
    const PodVector<Token>& tokens = output.tokens();
    const size_t n = tokens.size();
    size_t end = k;
    bool rich = false;  // holds a group or a literal
    while (end < n && tokens[end].kind != TokenKind::Close && runnable[end]) {
        const Token& t = tokens[end];
        const size_t next = output.tree_end(end);
        if (is_joint_punct(t) && (next >= n || !runnable[next] || !joins(t, tokens[next]))) break;
        rich = rich || t.kind == TokenKind::Open || t.kind == TokenKind::Literal;
        end = next;
    }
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

}  // namespace tf::wire
