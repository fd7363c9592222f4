/*
 * Picks out stretches of new sibling trees that can go back as source text, and spells that text.
 * The encoder stores run_leaf's answers per tree, text_run_end extends a run across siblings so
 * flagged, and append_run_text writes the chosen entries. The writing step checks nothing itself,
 * so it must only be given ranges that passed the earlier two.
 */
#include "abi/text_runs.h"

#include <cstring>

namespace tf::wire {

namespace {

// Fewer entries than this, without a group or a literal, cost the bridge
// less as records (built on its side) than as a call of the lexer.
constexpr size_t kMinRunEntries = 3;

char punct_char(const Token& t) { return static_cast<char>(t.text_offset); }

// Delimiter::None would come out as a brace here; run_group keeps such groups out of runs.
char open_char(Delimiter d) { return d == Delimiter::Parenthesis ? '(' : d == Delimiter::Bracket ? '[' : '{'; }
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
        // Steps over a whole group at once: its own flag already answers for the trees inside.
        const size_t next = output.tree_end(end);
        // A joint punctuation whose partner cannot follow it stays out, so the run ends just
        // before it.
        if (is_joint_punct(t) && (next >= n || !runnable[next] || !joins(t, tokens[next]))) break;
        rich = rich || t.kind == TokenKind::Open || t.kind == TokenKind::Literal;
        end = next;
    }
    // Two identifiers give back `k`, meaning no run, while a single literal gives `k + 1`.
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
            // The space keeps an Alone `+` before `=` from lexing as a joint pair.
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
