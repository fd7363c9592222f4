/*
 * Turns the text form of a macro call into the macro's code and two token streams. The text is
 * lexed and each `$( ... )` is rewritten first, so the positions tested afterwards are those of
 * the rewritten stream. The attribute is then matched by entry number from the start, and whatever
 * follows its closing bracket is copied unparsed as the item. Input that does not fit gives
 * nothing rather than an error message.
 */
#include "bridge_check/macro_call.h"

#include <vector>

#include "abi/macros.h"
#include "lexer/lexer.h"
#include "tokens/source_map.h"

namespace tf::bridge_check {

namespace {

bool is_punct(const TokenStream& s, size_t i, char c) {
    return i < s.size() && s[i].is_punct(c);
}

// `$( ... )` turned into invisible groups; a flat walk, so depth costs no stack.
TokenStream with_invisible_groups(const TokenStream& s) {
    TokenStream out;
    std::vector<size_t> opens;
    for (size_t i = 0; i < s.size(); ++i) {
        const Token& t = s[i];
        if (is_punct(s, i, '$') && i + 1 < s.size() && s[i + 1].kind == TokenKind::Open &&
            s[i + 1].delimiter == Delimiter::Parenthesis) {
            // The `$` gives the opening span. Skipping the parenthesis below leaves its Close to
            // pop this entry like any other.
            opens.push_back(out.open_group(Delimiter::None, t.span, s[i + 1].whole_span));
            ++i;
        } else if (t.kind == TokenKind::Open) {
            opens.push_back(out.open_group(t.delimiter, t.span, t.whole_span));
        } else if (t.kind == TokenKind::Close) {
            out.close_group(opens.back(), t.span);
            opens.pop_back();
        } else {
            out.append(s, i, i + 1);
        }
    }
    return out;
}

}  // namespace

std::optional<MacroCall> read_macro_call(std::string_view text) {
    SourceMap map;
    Result<TokenStream> lexed = lex(text, map, map.add_file("input.rs"));
    if (!lexed) return std::nullopt;
    const TokenStream s = with_invisible_groups(*lexed);

    // # [ NAME ] or # [ NAME (ARGS) ], the group in any visible delimiter.
    if (!is_punct(s, 0, '#') || s.size() < 4 || s[1].kind != TokenKind::Open ||
        s[1].delimiter != Delimiter::Bracket || s[2].kind != TokenKind::Ident || s[2].raw)
        return std::nullopt;
    MacroCall call;
    const MacroEntry* macro = macro_named(s.text(2));
    if (!macro) return std::nullopt;
    call.entry = macro->code;
    const size_t bracket_close = s.close_of(1);
    // In `#[NAME]` the bracket closes at entry 3. In `#[NAME("x")]` entry 3 opens the arguments,
    // and its tree must end at the bracket, so `#[NAME("x") y]` is refused.
    if (bracket_close != 3) {
        const Token& group = s[3];
        if (group.kind != TokenKind::Open || group.delimiter == Delimiter::None ||
            s.tree_end(3) != bracket_close)
            return std::nullopt;
        call.args.append(s, 4, s.close_of(3));
    }
    call.item.append(s, bracket_close + 1, s.size());
    return call;
}

}  // namespace tf::bridge_check
