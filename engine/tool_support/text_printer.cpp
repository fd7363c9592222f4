/*
 * Prints a token stream in two ways, each by one pass over its flat entries, reading texts through
 * the stream so that lazy ones are fetched. to_text() writes source-like text and carries one
 * flag, whether a space is owed, from entry to entry. to_dump() writes a line per entry, invisible
 * groups included, with no state between lines.
 */
#include "tool_support/text_printer.h"

namespace tf {
namespace {

const char* open_text(Delimiter d) {
    switch (d) {
        case Delimiter::Parenthesis: return "(";
        case Delimiter::Bracket: return "[";
        case Delimiter::Brace: return "{";
        case Delimiter::None: return "";
    }
    return "";
}

const char* close_text(Delimiter d) {
    switch (d) {
        case Delimiter::Parenthesis: return ")";
        case Delimiter::Bracket: return "]";
        case Delimiter::Brace: return "}";
        case Delimiter::None: return "";
    }
    return "";
}

// Literal texts may span lines; a dump keeps one token a line.
void append_escaped_line(std::string& out, std::string_view text) {
    // The backslash is escaped too, so that a line break in the text and a written `\n` stay
    // distinct in the dump.
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out.push_back(c);
        }
    }
}

}  // namespace

std::string to_text(const TokenStream& stream) { return to_text(stream, 0, stream.size()); }

// Trees are separated by one space unless the first is joint punctuation;
// a brace group pads its non-empty contents with spaces, as in `{ a }`,
// while `(a)` and `[a]` stay tight. Invisible groups leave no trace.
std::string to_text(const TokenStream& stream, size_t begin, size_t end) {
    std::string out;
    // Whether a separating space is owed before the next tree.
    bool space_owed = false;
    for (size_t i = begin; i < end; ++i) {
        const Token& t = stream[i];
        // Skipped without touching space_owed, so spacing carries across: `a`, then an invisible
        // group of `b`, gives `a b`.
        if (t.delimiter == Delimiter::None &&
            (t.kind == TokenKind::Open || t.kind == TokenKind::Close)) {
            continue;
        }
        if (t.kind == TokenKind::Close) {
            // Only an empty group has its Open right before its Close; that one prints as `{}`.
            if (t.delimiter == Delimiter::Brace && i > 0 && stream[i - 1].kind != TokenKind::Open) {
                out += " ";
            }
            out += close_text(t.delimiter);
            space_owed = true;
            continue;
        }
        if (space_owed) out += " ";
        space_owed = true;
        switch (t.kind) {
            case TokenKind::Ident:
                if (t.raw) out += "r#";
                out += stream.text(t);
                break;
            case TokenKind::Literal:
                out += stream.text(t);
                break;
            case TokenKind::Punct:
                // A Punct's character is read from text_offset itself, not from the text pool.
                out.push_back(static_cast<char>(t.text_offset));
                // For `+=` the joint `+` owes no space, so `=` follows at once, and being alone it
                // owes one.
                space_owed = t.spacing == Spacing::Alone;
                break;
            case TokenKind::Open:
                out += open_text(t.delimiter);
                // extent is the distance to the Close, so 1 means empty; this is the counterpart
                // of the space before the closing brace.
                if (t.delimiter == Delimiter::Brace && t.extent > 1) out += " ";
                space_owed = false;
                break;
            // Handled before the switch; listed so that it names each kind.
            case TokenKind::Close:
                break;
        }
    }
    return out;
}

std::string to_dump(const TokenStream& stream) {
    std::string out;
    for (size_t i = 0; i < stream.size(); ++i) {
        const Token& t = stream[i];
        switch (t.kind) {
            case TokenKind::Ident:
                out += "Ident ";
                if (t.raw) out += "r#";
                out += stream.text(t);
                break;
            case TokenKind::Punct:
                out += "Punct ";
                out.push_back(static_cast<char>(t.text_offset));
                out += t.spacing == Spacing::Joint ? " Joint" : " Alone";
                break;
            case TokenKind::Literal:
                out += "Literal ";
                append_escaped_line(out, stream.text(t));
                break;
            case TokenKind::Open:
                out += "Open ";
                // None is spelled out here because open_text() gives an empty string for it.
                out += t.delimiter == Delimiter::None ? "None" : open_text(t.delimiter);
                break;
            case TokenKind::Close:
                out += "Close ";
                out += t.delimiter == Delimiter::None ? "None" : close_text(t.delimiter);
                break;
        }
        out += "\n";
    }
    return out;
}

}  // namespace tf
