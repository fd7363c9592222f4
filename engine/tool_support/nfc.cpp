/*
 * Brings UTF-8 text to normalization form C over a vector of code points: decode and fully
 * decompose, sort each run of combining marks by class, compose again, encode. The steps depend on
 * that order, since sorting needs the marks split off and composing needs them sorted. Table
 * lookups are binary searches in sorted Unicode tables, while Hangul is computed. Pure ASCII input
 * skips all of this, and nothing is kept between calls.
 */
#include "tool_support/nfc.h"

#include <algorithm>
#include <vector>

#include "tool_support/nfc_tables.h"

namespace tf {
namespace {

// Hangul syllables compose and decompose by arithmetic, not by table.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// kTCount includes the case of no trailing consonant as index 0, which is why kTBase lies one
// below the first trailing jamo, U+11A8.
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

uint8_t combining_class(char32_t c) {
    if (c < 0x300) return 0;
    const auto* begin = nfc::kCombiningClasses;
    const auto* end = begin + nfc::kCombiningClassCount;
    // Finds the first range that does not end before c; as the ranges are sorted, it alone can
    // hold c, and a check of its start settles it.
    auto it = std::lower_bound(begin, end, c, [](const nfc::CombiningClass& r, char32_t v) {
        return r.last < v;
    });
    return it != end && it->first <= c ? it->value : 0;
}

const nfc::Decomposition* find_decomposition(char32_t c) {
    const auto* begin = nfc::kDecompositions;
    const auto* end = begin + nfc::kDecompositionCount;
    auto it = std::lower_bound(begin, end, c, [](const nfc::Decomposition& d, char32_t v) {
        return d.cp < v;
    });
    return it != end && it->cp == c ? it : nullptr;
}

// The composite of a pair, or 0.
char32_t compose(char32_t a, char32_t b) {
    // Leading consonant and vowel: U+1112 and U+1161 have indices 18 and 0, giving 0xAC00 + (18 *
    // 21 + 0) * 28 = U+D558.
    if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount) {
        return kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
    }
    // A remainder of 0 means the syllable has no trailing consonant yet, so one may join: U+D558
    // and U+11AB give U+D558 + 4 = U+D55C.
    if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase &&
        b < kTBase + kTCount) {
        return a + (b - kTBase);
    }
    const auto* begin = nfc::kComposites;
    const auto* end = begin + nfc::kCompositeCount;
    auto it = std::lower_bound(begin, end, std::make_pair(a, b),
                               [](const nfc::Composite& c, std::pair<char32_t, char32_t> v) {
                                   return c.first < v.first || (c.first == v.first && c.second < v.second);
                               });
    return it != end && it->first == a && it->second == b ? it->composite : 0;
}

// Appends the full canonical decomposition of c. Decompositions nest only a
// few levels deep; the explicit stack keeps that from mattering.
void decompose(char32_t c, std::vector<char32_t>& out) {
    if (c >= kSBase && c < kSBase + kSCount) {
        // U+D55C is offset 10588: 10588 / 588 = 18 gives U+1112, the remainder 4 / 28 = 0 gives
        // U+1161, and 10588 % 28 = 4 gives U+11AB.
        char32_t s = c - kSBase;
        out.push_back(kLBase + s / kNCount);
        out.push_back(kVBase + (s % kNCount) / kTCount);
        if (s % kTCount != 0) out.push_back(kTBase + s % kTCount);
        return;
    }
    std::vector<char32_t> pending{c};
    while (!pending.empty()) {
        char32_t x = pending.back();
        pending.pop_back();
        const nfc::Decomposition* d = x < 0xC0 ? nullptr : find_decomposition(x);
        if (d == nullptr) {
            out.push_back(x);
            continue;
        }
        // Second goes below first on the stack, so the output keeps text order even when first
        // decomposes further.
        if (d->second != 0) pending.push_back(d->second);
        pending.push_back(d->first);
    }
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::string to_nfc(std::string_view utf8) {
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(utf8);
    }
    // Decode and decompose.
    std::vector<char32_t> chars;
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The lead byte gives the length and its own payload bits: 0xC3 0xA9 starts with c = 3,
        // then (3 << 6) | 0x29 = U+00E9.
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += n;
        decompose(c, chars);
    }
    // Canonical order: each run of combining marks sorted by class, stably.
    for (size_t i = 0; i < chars.size();) {
        if (combining_class(chars[i]) == 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < chars.size() && combining_class(chars[j]) != 0) ++j;
        // Must be stable: marks of equal class interact, so their order is part of the text's
        // meaning.
        std::stable_sort(chars.begin() + static_cast<std::ptrdiff_t>(i),
                         chars.begin() + static_cast<std::ptrdiff_t>(j),
                         [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
        i = j;
    }
    // Compose each mark with the last starter unless a mark of the same or
    // a higher class stands between them.
    std::vector<char32_t> result;
    result.reserve(chars.size());
    size_t starter = 0;
    bool have_starter = false;
    int last_class = -1;
    for (char32_t c : chars) {
        int cls = combining_class(c);
        if (have_starter) {
            // last_class is that of the last character kept since the starter; 0 means c directly
            // follows it, which also lets two starters join, as Hangul jamo do.
            bool blocked = !(last_class < cls || last_class == 0);
            char32_t composite = blocked ? 0 : compose(result[starter], c);
            if (composite != 0) {
                // c is absorbed and leaves last_class as it was, since it no longer stands between
                // the starter and the next mark.
                result[starter] = composite;
                continue;
            }
        }
        if (cls == 0) {
            starter = result.size();
            have_starter = true;
        }
        last_class = cls;
        result.push_back(c);
    }
    std::string out;
    out.reserve(utf8.size());
    for (char32_t c : result) append_utf8(out, c);
    return out;
}

}  // namespace tf
