// Random mutations of valid items (a tree deleted, duplicated, wrapped in an
// invisible group, or a token inserted): the parser never crashes, and
// whatever it accepts prints back to exactly its input.
#include <gtest/gtest.h>

#include <random>

#include "grammar_fixture.h"

namespace tf::syntax {
namespace {

using grammar_test::Fixture;
using grammar_test::same_tokens;

// A stream as a list of entries; groups are rebuilt, so any balanced edit
// of the list is a valid stream, with fresh preorder handles as the
// compiler bridge would give them.
std::vector<Token> entries(const TokenStream& s, std::vector<std::string>& texts) {
    // Both vectors grow by one per token, so index i means the same entry in out and in texts.
    // texts is appended to and never cleared, so the caller passes it empty.
    std::vector<Token> out;
    for (size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        bool has_text = s[i].kind == TokenKind::Ident || s[i].kind == TokenKind::Literal;
        // The empty string is a placeholder that keeps texts aligned with the list for groups and
        // punctuation.
        texts.push_back(has_text ? std::string(s.text(i)) : "");
    }
    return out;
}

// Needs a balanced list: a Close with no Open before it would read back() of an empty vector.
// texts must run parallel to list, since identifiers and literals take their text by index.
TokenStream rebuild(const std::vector<Token>& list, const std::vector<std::string>& texts) {
    TokenStream out;
    std::vector<size_t> opens;
    uint32_t handle = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        Token t = list[i];
        // Numbering in list order gives duplicated or inserted tokens handles of their own. A
        // Close uses up no number: `( a ) b` gets 0 for the group, 1 for a and 2 for b.
        if (t.kind != TokenKind::Close) t.handle = handle++;
        switch (t.kind) {
            // open_group returns the value that close_group needs later. The stack hands it back
            // innermost first, which pairs nested groups.
            case TokenKind::Open: opens.push_back(out.open_group(t.delimiter, t.span, t.whole_span, t.handle)); break;
            case TokenKind::Close:
                out.close_group(opens.back(), t.span);
                opens.pop_back();
                break;
            case TokenKind::Ident: out.push_ident(texts[i], t.span, t.raw, t.handle); break;
            case TokenKind::Literal: out.push_literal(texts[i], t.span, t.handle); break;
            case TokenKind::Punct: out.push_punct(t.punct(), t.spacing, t.span, t.handle); break;
        }
    }
    return out;
}

// One past the tree that starts at list[i].
size_t tree_end(const std::vector<Token>& list, size_t i) {
    // A token that opens no group is a tree by itself.
    if (list[i].kind != TokenKind::Open) return i + 1;
    int depth = 0;
    for (size_t j = i; j < list.size(); ++j) {
        if (list[j].kind == TokenKind::Open) ++depth;
        // The decrement runs on a Close alone, because && stops before it otherwise. For `( a ( )
        // ) b` from 0, depth goes 1, 1, 2, 1, 0 and the result is 5, the index of b.
        if (list[j].kind == TokenKind::Close && --depth == 0) return j + 1;
    }
    return list.size();
}

TEST(GrammarRandom, MutatedItemsNeverCrashAndRoundTripWhenAccepted) {
    const char* seeds[] = {
        "#[a(b)] pub(crate) const unsafe extern \"C\" fn f<'a, T: Tr<X = u8> + 'a, const N: usize = 1>"
        "(&'a mut self, #[c] mut x: &'a [T; N], _: impl Fn(u8) -> u8, ...) -> <T as Tr>::X where T: Copy "
        "{ #![d] x }",
        "unsafe impl<T> !Tr<T> for S<T> where T: Copy { #![a] const C: u8 = 1; default fn f(&self) {} m!(); }",
        "pub unsafe mod m { #![a] use a::{b, c}; struct S<T>(T) where T: X; enum E { A } mod n; fn g() {} }",
        "impl<'a, T: ?Sized> Tr<'a> for S<'a, T> where T: Iterator<Item = u8> { type Out = Vec<Option<&'a T>>; "
        "pub fn get(&self, x: u32, mut y: impl Fn(u8) -> u8) -> Option<u64> { None } }",
    };
    // The fixed seed makes each run repeat the same mutations, so a failure can be reproduced. One
    // generator serves the whole test: changing a seed text or the round count also changes the
    // mutations that follow.
    std::mt19937 rng(20261222);
    size_t accepted = 0, total = 0;
    for (const char* seed : seeds) {
        Fixture fx;
        TokenStream base = fx.lex(seed);
        std::vector<std::string> base_texts;
        std::vector<Token> base_list = entries(base, base_texts);
        // These tokens hold no group, so inserting one cannot unbalance the list. The lifetime
        // lexes to two tokens, a quote and an identifier, and either may be inserted without the
        // other.
        TokenStream insert_tokens = fx.lex("< > , : = & ! # fn mut self where pub impl for dyn + ; unsafe const _ - . 'a");
        for (int round = 0; round < 3000; ++round) {
            std::vector<Token> list = base_list;
            std::vector<std::string> texts = base_texts;
            int edits = 1 + static_cast<int>(rng() % 3);
            // Deletions can empty the list, and rng() % 0 would be undefined.
            for (int e = 0; e < edits && !list.empty(); ++e) {
                size_t i = rng() % list.size();
                // A Close starts no tree. Skipping it still uses up the edit, so a round may make
                // fewer edits than it drew, or none, and then parses the seed unchanged.
                if (list[i].kind == TokenKind::Close) continue;
                size_t end = tree_end(list, i);
                switch (rng() % 4) {
                    case 0:  // delete the tree
                        list.erase(list.begin() + i, list.begin() + end);
                        texts.erase(texts.begin() + i, texts.begin() + end);
                        break;
                    case 1: {  // duplicate it
                        // The copy is taken first because vector::insert must not be given a range
                        // of the vector it grows.
                        std::vector<Token> copy(list.begin() + i, list.begin() + end);
                        std::vector<std::string> copy_texts(texts.begin() + i, texts.begin() + end);
                        list.insert(list.begin() + end, copy.begin(), copy.end());
                        texts.insert(texts.begin() + end, copy_texts.begin(), copy_texts.end());
                        break;
                    }
                    case 2: {  // wrap it in an invisible group
                        Token open = list[i];
                        open.kind = TokenKind::Open;
                        open.delimiter = Delimiter::None;
                        Token close = open;
                        close.kind = TokenKind::Close;
                        // The Close goes in first, while end is still right; inserting the Open at
                        // i shifts what follows by one. With i = 2 and end = 3 the Open lands at
                        // 2, the tree at 3 and the Close at 4.
                        list.insert(list.begin() + end, close);
                        texts.insert(texts.begin() + end, "");
                        list.insert(list.begin() + i, open);
                        texts.insert(texts.begin() + i, "");
                        break;
                    }
                    default: {  // insert a token
                        size_t k = rng() % insert_tokens.size();
                        list.insert(list.begin() + i, insert_tokens[k]);
                        const Token& t = insert_tokens[k];
                        bool has_text = t.kind == TokenKind::Ident || t.kind == TokenKind::Literal;
                        texts.insert(texts.begin() + i, has_text ? std::string(insert_tokens.text(k)) : "");
                        break;
                    }
                }
            }
            TokenStream mutated = rebuild(list, texts);
            ++total;
            auto r = parse_single_item(mutated, fx.context());
            if (!r) {
                EXPECT_FALSE(r.error().message.empty());
                continue;
            }
            ++accepted;
            // The comparison is with the mutated stream, not the seed, so tokens that the parser
            // dropped or reordered show up as a difference.
            EXPECT_TRUE(same_tokens(to_tokens(r.value()), mutated)) << to_text(mutated);
        }
    }
    // The mutations must exercise both outcomes.
    EXPECT_GT(accepted, total / 20);
    // Four seeds of 3000 rounds make total 12000, so more than 600 streams must be accepted and at
    // least one rejected.
    EXPECT_LT(accepted, total);
}

}  // namespace
}  // namespace tf::syntax
