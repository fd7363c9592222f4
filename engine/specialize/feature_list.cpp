/*
 * Turns a feature literal's text into a list, builds a module copy's name from that list, and
 * explains why such a name would not be an identifier. The fault check reads the entries rather
 * than the finished name, so it has to agree with the replacements made while joining.
 */
#include "specialize/feature_list.h"

#include "diagnostics/messages.h"
#include "lexer/unicode_tables.h"

namespace tf {

// Going byte by byte is sound in UTF-8, where a comma or space byte is never part of a longer
// sequence. "avx2, fma," gives "avx2", "fma" and an empty last entry.
FeatureList feature_list(std::string_view value) {
    FeatureList list(1);
    for (char c : value) {
        if (c == ',') {
            list.emplace_back();
        } else if (c != ' ') {
            list.back() += c;
        }
    }
    return list;
}

std::string copy_name(std::string_view module, const FeatureList& features) {
    std::string name(module);
    name += '_';
    // An empty entry still gets its separator: `m` with "a", "", "b" becomes `m_a__b`.
    for (size_t i = 0; i < features.size(); ++i) {
        if (i > 0) name += '_';
        // `sse4.1` names a common level; its copy is `..._sse4_1`.
        for (char c : features[i]) name += c == '.' ? '_' : c;
    }
    return name;
}

namespace {

// One UTF-8 sequence at `i` (advanced past it); U+FFFD for a malformed one,
// which no identifier holds either.
char32_t decode(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    // The lead byte's high bits give the length; 0 marks a stray continuation byte or an invalid
    // lead.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                      : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the lead's payload bits: for length 3, 0x7F >> 3 is 0x0F.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Skipping a single byte keeps the caller's loop advancing on malformed input.
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return c;
}

// Unicode XID_Continue, the compiler's rule for every identifier character
// after the first.
bool is_identifier_continue(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }
    return is_xid_continue_non_ascii(c);
}

}  // namespace

std::optional<std::string> copy_name_fault(bool raw_module, const FeatureList& features) {
    if (raw_module) return messages::raw_name_suffix();
    for (const std::string& entry : features) {
        for (size_t i = 0; i < entry.size();) {
            char32_t c = decode(entry, i);
            // The continue class suffices even for an entry's first character, since the module
            // name and `_` precede it. An empty entry passes.
            if (c != '.' && !is_identifier_continue(c)) return messages::not_in_identifier(c);
        }
    }
    return std::nullopt;
}

std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Unsigned, so that bytes from 0x80 up are not taken for control characters where `char`
        // is signed; they are copied unchanged, keeping UTF-8 text whole.
        auto byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(byte));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace tf
