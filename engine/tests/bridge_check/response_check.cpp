/*
 * Decodes a response buffer into a token stream and refuses it at the first broken rule. The
 * header is checked against the buffer size, which fixes where the records end and the text pool
 * begins. One pass over the records then appends to the output while tracking open groups, kept
 * trees and the last record that names each handle. Text from the pool must pass the identifier
 * and literal checks, which fall back on the lexer, before it becomes a token. Unclosed groups and
 * last-use flags can be judged only after that pass.
 */
#include "bridge_check/response_check.h"

#include <cstring>
#include <vector>

#include "abi/wire.h"
#include "lexer/lexer.h"
#include "lexer/nfc.h"
#include "tokens/source_map.h"

namespace tf::bridge_check {

namespace {

// Copies the bytes out because a position in the buffer need not be aligned for `T`.
template <class T>
T load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The lead byte gives the number of continuation bytes, with 4 standing for an invalid lead.
// `kMin` refuses overlong forms: C0 80 decodes to 0, below the 0x80 that a two-byte form must
// reach. Surrogates and values above 0x10FFFF are refused too.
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
        // A byte outside ASCII only clears the flag and the loop goes on, so a wrong ASCII
        // character later in the name still refuses it without lexing.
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
    // One token is not enough: its text must equal the whole normalized name, or anything the
    // lexer skips around a name would pass.
    return tokens && tokens->size() == 1 && (*tokens)[0].kind == TokenKind::Ident && (*tokens)[0].raw == raw &&
           tokens->text(0) == to_nfc(name);
}

// Literal::from_str: one literal token, or `-` and a number, nothing around.
bool is_valid_literal(std::string_view text) {
    if (text.empty() || !is_utf8(text)) return false;
    const auto tokens = lex_alone(text);
    if (!tokens) return false;
    const TokenStream& t = *tokens;
    // Comparing the text refuses surrounding space: ` 1` lexes to the literal `1`, which is
    // shorter than the input.
    if (t.size() == 1) return t[0].kind == TokenKind::Literal && t.text(0) == text;
    if (t.size() != 2 || t[0].kind != TokenKind::Punct || t[0].text_offset != '-' ||
        t[1].kind != TokenKind::Literal)
        return false;
    const std::string_view number = t.text(1);
    // The sizes must add up, so `-1` passes (2 = 1 + 1) and `- 1` does not. The digit test refuses
    // a minus before a string or character literal.
    return number[0] >= '0' && number[0] <= '9' && text.size() == number.size() + 1 && text.substr(1) == number;
}

bool is_valid_punct(uint32_t ch) {
    // `strchr` also finds the terminating zero, hence the first test. It converts its argument to
    // `char`, so without the range test 0x12B could pass as `+` (0x2B).
    return ch != 0 && ch < 0x80 && std::strchr("=<>!~+-*/%^&|@.,;:#$?'", static_cast<int>(ch)) != nullptr;
}

// Handles and span ids are looked up in `bridge`, so it has to hold the trees that the response
// refers to.
ResponseReading read_response(const uint8_t* data, size_t size, const simulator::BridgeSimulator& bridge) {
    ResponseReading reading;
    // Drops the partial output, so a failed reading carries only its error. `reading` is moved
    // from here, which is why callers return at once.
    auto fail = [&](std::string what) {
        reading.error = std::move(what);
        reading.output.clear();
        return std::move(reading);
    };
    if (data == nullptr || size < sizeof(wire::ResponseHeader)) return fail("response shorter than its header");
    const auto header = load<wire::ResponseHeader>(data);
    if (header.magic != wire::RESPONSE_MAGIC) return fail("response has a bad magic number");
    // Summed in 64 bits, so a huge record count cannot wrap around to a matching size. Equality
    // also refuses trailing bytes, and the record and pool positions below rely on it.
    const uint64_t expected =
        sizeof(wire::ResponseHeader) + uint64_t{header.records} * sizeof(wire::Record) + header.text_bytes;
    if (expected != size) return fail("response size does not match its header");
    const uint8_t* records = data + sizeof(wire::ResponseHeader);
    const std::string_view pool(reinterpret_cast<const char*>(records) + size_t{header.records} * sizeof(wire::Record),
                                header.text_bytes);
    if (header.status == wire::STATUS_FAILED)
        return fail("engine failure: " + std::string(pool));
    if (header.status != wire::STATUS_OK)
        return fail("unknown response status " + std::to_string(header.status));

    TokenStream& out = reading.output;
    std::vector<size_t> opens;
    // Per handle, the last record that names it.
    std::vector<uint32_t> last_named(bridge.trees().size(), UINT32_MAX);
    std::vector<uint32_t> flagged;  // records with FLAG_LAST_USE
    // The bits above the part number hold the handle plus one. An id with none of them set wraps
    // to UINT32_MAX and fails the bound. Using a tree's span counts as naming the tree.
    auto name_span = [&](uint32_t id, uint32_t record) {
        const uint32_t handle = (id >> wire::SPAN_PART_BITS) - 1;
        if (id != wire::SPAN_CALL_SITE && handle < last_named.size()) last_named[handle] = record;
    };
    // Kept trees by number: where they begin in `out`, and their copy once
    // complete, and whether a Keep kept them; the kept numbers of the open
    // groups (0: not kept); the Keeps being read: their last record, their
    // number and how many groups were open at them.
    struct Kept {
        size_t begin;
        bool complete = false;
        bool run = false;
        bool ends_joint = false;  // a run's last tree is a joint punctuation
        TokenStream trees;
    };
    // Kept groups and Keeps share this one numbering, in the order in which they begin.
    std::vector<Kept> kept;
    std::vector<uint32_t> kept_groups;
    struct OpenKeep {
        uint32_t end, number;
        size_t depth;
    };
    std::vector<OpenKeep> keeps;
    // Whether the tree placed last is a joint punctuation: the compiler
    // glues a stream placed after it by its first tree alone, so that `.`
    // then a stream `.=` would not make `..=`.
    bool after_joint = false;
    for (uint32_t i = 0; i < header.records; ++i) {
        const auto r = load<wire::Record>(records + size_t{i} * sizeof(wire::Record));
        const uint32_t kind = r.tag & 0xFF;
        const uint32_t flags = r.tag >> wire::FLAG_SHIFT;
        const std::string at = "record " + std::to_string(i) + ": ";
        Span resolved, whole;
        auto span = [&](uint32_t id) -> bool { return bridge.resolve(id, resolved); };
        auto text = [&]() -> std::optional<std::string_view> {
            // Subtracting avoids the 32-bit sum, which could wrap: offset 1 with length 0xFFFFFFFF
            // would add up to 0.
            if (r.a > pool.size() || r.b > pool.size() - r.a) return std::nullopt;
            return pool.substr(r.a, r.b);
        };
        // A Close's span is not read: the bridge gives a group it builds
        // its Open's whole span for both delimiters.
        if (kind != wire::KIND_CLOSE) name_span(r.span, i);
        if (kind == wire::KIND_OPEN) name_span(r.a, i);
        // At this depth the Close would end a group that was opened before the innermost Keep
        // began.
        if (kind == wire::KIND_CLOSE && !keeps.empty() && keeps.back().depth == opens.size())
            return fail(at + "a Keep over part of a group");
        // An Again of a kept group places a single tree, so only an Again of a run counts as a
        // stream.
        const bool stream = kind == wire::KIND_KEEP ||
                            (kind == wire::KIND_AGAIN && r.a < kept.size() && kept[r.a].run);
        if (stream && after_joint) return fail(at + "a stream right after a joint punctuation");
        // An Again ends the way its run ended. A Keep places no token itself and leaves the state
        // alone.
        if (kind == wire::KIND_AGAIN && r.a < kept.size())
            after_joint = kept[r.a].ends_joint;
        else if (kind != wire::KIND_KEEP)
            after_joint = kind == wire::KIND_PUNCT && (flags & wire::FLAG_JOINT) != 0;
        switch (kind) {
        case wire::KIND_ORIGINAL: {
            if (flags & ~(wire::FLAG_REST | wire::FLAG_LAST_USE)) return fail(at + "unknown flags on an Original record");
            if (r.a >= bridge.trees().size()) return fail(at + "unknown handle " + std::to_string(r.a));
            const simulator::BridgeSimulator::Tree& tree = bridge.trees()[r.a];
            // The flag and the handle must agree both ways: a Rest handle without the flag is
            // refused as well.
            if (((flags & wire::FLAG_REST) != 0) != (tree.rest_end != 0))
                return fail(at + "FLAG_REST does not match the handle");
            if (tree.rest_end != 0) {
                if (flags & wire::FLAG_LAST_USE) return fail(at + "FLAG_LAST_USE on a Rest");
                // A Rest also names the group it is taken from, so a last-use flag on an earlier
                // record of that group fails the final check.
                last_named[tree.group] = i;
            } else if (flags & wire::FLAG_LAST_USE) {
                // Only noted here, since a later record may still name the handle.
                flagged.push_back(i);
            }
            last_named[r.a] = i;
            bridge.append_original(r.a, out);
            break;
        }
        case wire::KIND_CONTENTS:
            if (flags != 0 || r.span != wire::SPAN_CALL_SITE || r.b != 0)
                return fail(at + "unknown flags or fields on a Contents record");
            if (r.a >= bridge.trees().size()) return fail(at + "unknown handle " + std::to_string(r.a));
            if (!bridge.append_contents(r.a, out)) return fail(at + "Contents of a handle that is not a group");
            last_named[r.a] = i;
            break;
        case wire::KIND_IDENT:
        case wire::KIND_LITERAL: {
            const bool ident = kind == wire::KIND_IDENT;
            if (flags & ~(ident ? wire::FLAG_RAW : 0)) return fail(at + "unknown flags");
            if (!span(r.span)) return fail(at + "unknown span id " + std::to_string(r.span));
            const auto t = text();
            if (!t) return fail(at + "text outside the pool");
            if (ident) {
                const bool raw = (flags & wire::FLAG_RAW) != 0;
                if (!is_valid_identifier(*t, raw))
                    return fail(at + "`" + (raw ? "r#" : "") + std::string(*t) + "` is not an identifier");
                out.push_ident(*t, resolved, raw);
            } else {
                if (!is_valid_literal(*t)) return fail(at + "`" + std::string(*t) + "` is not a literal");
                out.push_literal(*t, resolved);
            }
            break;
        }
        case wire::KIND_PUNCT:
            if (flags & ~wire::FLAG_JOINT) return fail(at + "unknown flags");
            if (!span(r.span)) return fail(at + "unknown span id " + std::to_string(r.span));
            // Checked before the cast to `char` below, which would drop the upper bits.
            if (!is_valid_punct(r.a)) return fail(at + std::to_string(r.a) + " is not a punctuation character");
            out.push_punct(static_cast<char>(r.a), (flags & wire::FLAG_JOINT) ? Spacing::Joint : Spacing::Alone,
                           resolved);
            break;
        case wire::KIND_OPEN:
            // An Open carries its delimiter in the flag bits, so the bound has to come before the
            // cast to `Delimiter`.
            if (flags > wire::DELIMITER_NONE) return fail(at + "unknown delimiter " + std::to_string(flags));
            if (!bridge.resolve(r.a, whole) || !span(r.span)) return fail(at + "unknown span id on an Open record");
            // Field `b` is the kept number plus one, with 0 for a group that is not kept. The
            // first kept tree therefore arrives as 1, while `kept` is still empty.
            if (r.b != 0 && r.b - 1 != kept.size()) return fail(at + "a kept group numbered out of order");
            // Taken before the group is opened, so that the copy made at its Close includes the
            // Open.
            if (r.b != 0) kept.push_back({out.size()});
            // Pushed for groups that are not kept too, to stay in step with `opens`.
            kept_groups.push_back(r.b);
            opens.push_back(out.open_group(static_cast<Delimiter>(flags), resolved, whole));
            break;
        case wire::KIND_KEEP:
            if (flags != 0 || r.span != wire::SPAN_CALL_SITE) return fail(at + "unknown flags or span on a Keep");
            if (r.a != kept.size()) return fail(at + "a Keep numbered out of order");
            // With 10 records, a Keep at record 7 may cover at most 2, records 8 and 9. This also
            // keeps `i + r.b` from overflowing in the lines below.
            if (r.b > header.records - i - 1) return fail(at + "a Keep past the last record");
            if (!keeps.empty() && i + r.b > keeps.back().end)
                return fail(at + "a Keep past the end of the Keep around it");
            // A Keep over no records is complete at once and never enters `keeps`, as no later
            // record would end it.
            kept.push_back({out.size(), r.b == 0, true});
            if (r.b != 0) keeps.push_back({i + r.b, r.a, opens.size()});
            break;
        case wire::KIND_AGAIN:
            if ((flags & ~wire::FLAG_LAST_USE) != 0 || r.span != wire::SPAN_CALL_SITE || r.b != 0)
                return fail(at + "unknown flags or fields on an Again");
            // A tree is not complete while it is still being read, so an Again inside its own
            // group or run is refused, as is one after the last use.
            if (r.a >= kept.size() || !kept[r.a].complete) return fail(at + "Again names what is not kept");
            out.append(kept[r.a].trees);
            // After the last Again the bridge keeps nothing of it.
            if (flags & wire::FLAG_LAST_USE) kept[r.a].complete = false;
            break;
        case wire::KIND_CLOSE:
            if (opens.empty()) return fail(at + "Close without Open");
            // The Open's own token in the output tells which delimiter has to close it.
            if (flags != static_cast<uint32_t>(out[opens.back()].delimiter))
                return fail(at + "Close does not match its Open");
            if (!span(r.span)) return fail(at + "unknown span id " + std::to_string(r.span));
            out.close_group(opens.back(), resolved);
            // Runs after `close_group`, so the copy holds the whole group with its Close.
            if (const uint32_t number = kept_groups.back(); number != 0) {
                Kept& group = kept[number - 1];
                group.trees.append(out, group.begin, out.size());
                group.complete = true;
            }
            kept_groups.pop_back();
            opens.pop_back();
            break;
        default:
            return fail(at + "unknown record kind " + std::to_string(r.tag & 0xFF));
        }
        // Several Keeps can end at one record: a Keep at 2 over 3 records and one at 3 over 2 both
        // end at 5. The inner one is on top and completes first. This stands after the switch so
        // that the copy includes what the last record placed.
        while (!keeps.empty() && i == keeps.back().end) {
            Kept& run = kept[keeps.back().number];
            run.trees.append(out, run.begin, out.size());
            run.complete = true;
            run.ends_joint = after_joint;
            keeps.pop_back();
        }
    }
    if (!opens.empty()) return fail("unclosed group");
    // A flagged record gave its tree away: nothing after it may name it.
    for (const uint32_t record : flagged) {
        const auto r = load<wire::Record>(records + size_t{record} * sizeof(wire::Record));
        // If record 4 gives handle 2 away and record 7 uses a span of that tree, `last_named[2]`
        // is 7 and the response is refused.
        if (last_named[r.a] != record)
            return fail("record " + std::to_string(record) + ": FLAG_LAST_USE, but handle " + std::to_string(r.a) +
                        " is named again later");
    }
    return reading;
}

}  // namespace tf::bridge_check
