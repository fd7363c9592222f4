#include "compiler_tokens.h"

#include <optional>

#include "lexer/lexer.h"
#include "lexer/nfc.h"
#include "tokens/punctuation.h"
#include "tokens/source_map.h"

namespace tf::simulator {

namespace {

bool is_utf8(std::string_view s) {
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        if (n == 4 || n >= s.size() - i) return false;
        static const unsigned char kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
        uint32_t cp = c & kLeadBits[n];
        for (size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// The tokens of `text` lexed on its own, or nothing when it does not lex.
std::optional<TokenStream> lex_alone(std::string_view text) {
    SourceMap map;
    Result<TokenStream> tokens = lex(text, map, map.add_file("token.rs"));
    if (!tokens) return std::nullopt;
    return tokens.take();
}

}  // namespace

// What the compiler's lexer reads as one identifier, exactly this text up
// to normalization: `Ident::new` takes any text whose NFC form is an
// identifier and keeps that form (U+F906 becomes U+53E5), as the lexer
// does. Raw names that the compiler refuses (`self`, `_`, ...) do not lex.
bool is_valid_identifier(std::string_view name, bool raw) {
    if (name.empty() || !is_utf8(name)) return false;
    // ASCII names, nearly all of them, without the lexer.
    auto ascii_start = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (ascii_start(name[0])) {
        bool ascii = true;
        for (char c : name) {
            if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
            else if (!ascii_start(c) && !(c >= '0' && c <= '9')) return false;
        }
        if (ascii)
            return !raw || !(name == "_" || name == "self" || name == "Self" || name == "super" || name == "crate");
    }
    const std::string text = (raw ? "r#" : "") + std::string(name);
    const auto tokens = lex_alone(text);
    return tokens && tokens->size() == 1 && (*tokens)[0].kind == TokenKind::Ident && (*tokens)[0].raw == raw &&
           tokens->text(0) == to_nfc(name);
}

// Literal::from_str: one literal token, or `-` and a number, nothing around.
bool is_valid_literal(std::string_view text) {
    if (text.empty() || !is_utf8(text)) return false;
    const auto tokens = lex_alone(text);
    if (!tokens) return false;
    const TokenStream& t = *tokens;
    if (t.size() == 1) return t[0].kind == TokenKind::Literal && t.text(0) == text;
    if (t.size() != 2 || !t[0].is_punct('-') ||
        t[1].kind != TokenKind::Literal)
        return false;
    const std::string_view number = t.text(1);
    return number[0] >= '0' && number[0] <= '9' && text.size() == number.size() + 1 && text.substr(1) == number;
}

bool is_valid_punct(uint32_t ch) { return is_punct_char(ch); }

}  // namespace tf::simulator
