// Shared pieces of the item grammar and printer, between the files of its
// areas (fragments, functions, patterns, impl blocks, items, groups).
// Internal to the syntax layer.
#pragma once
#include <cstddef>
#include <vector>

#include "syntax/grammar.h"
#include "syntax/syntax.h"

namespace tf::syntax {

using grammar::Depth;
using grammar::Status;

// --- item fragments (fragments.cpp) ----------------------------------------

// Skips empty invisible groups between items that are no visibility (an
// empty `$v:vis` comes right before its item): those at the end of a body
// or before an item fragment. They stand for nothing and are not kept.
void skip_empty_fragments(ParseStream& in);
// Past the outer attributes at the head of `in`, without parsing them.
ParseStream past_outer_attrs(const ParseStream& in);
// An invisible group holding an item (`$i:item`), not a visibility, a
// macro path (`$p!(...)`) or nothing.
bool peek_item_fragment(const ParseStream& in);
// Outer attributes written before an item fragment join the item's list
// ahead of its own; `groups` is the item's list of groups.
void wrap_fragment(Attributes outside, Attributes& attrs, PodVector<InvisibleGroup>& groups,
                   InvisibleGroup group);
InvisibleGroup group_at(const ParseStream& in);
// "nesting too deep" at `in`.
Status too_deep(const ParseStream& in);
bool at_item_fragment(const ParseStream& in);
Status parse_outside_attrs(ParseStream& in, Attributes& outside);

// Outer attributes inside at least `depth` of the item's fragment groups.
void print_outer_from(const Attributes& attrs, size_t depth, TokenStream& out);
PodVector<size_t> open_wrapped(const PodVector<InvisibleGroup>& groups, const Attributes* attrs,
                                 TokenStream& out);
void close_wrapped(const PodVector<InvisibleGroup>& groups, const PodVector<size_t>& opens,
                   TokenStream& out);

// The item's fragment groups around `body`.
template <class Fn>
void print_wrapped(const PodVector<InvisibleGroup>& groups, const Attributes* attrs, TokenStream& out,
                   Fn&& body) {
    PodVector<size_t> opens = open_wrapped(groups, attrs, out);
    body();
    close_wrapped(groups, opens, out);
}

// --- groups (groups.cpp) ---------------------------------------------------

// Opens a group as `open` was, for close_group.
size_t open_like(const Token& open, TokenStream& out);
void close_like(size_t index, const Token& open, Span close, TokenStream& out);

// --- functions and patterns (functions.cpp, patterns.cpp) -------------------

// Looking at qualifiers `const`? `async`? (`unsafe` | `safe`)? (`extern` abi?)?
// followed by `fn`.
bool peek_fn(const ParseStream& in);
// A function's signature and body, the body's inner attributes joining
// `attrs`. False, with `in` past the `;`, for a function without a body.
Result<bool> parse_fn_rest(ParseStream& in, Depth& depth, Attributes& attrs, Signature& sig, Block& block);
// The group of `block` with `inner` attributes printed at its head.
void print_body(const Block& block, const Attributes* inner, TokenStream& out);
void print_fn(const ItemFn& item, size_t depth, TokenStream& out);

// The span-bearing parts of one parameter pattern, looked through
// invisible groups (`$p:pat`).
void classify_pat(Cursor pattern, Pat& pat);
// A parameter pattern ends at the `:` before its type.
Status skip_param_pattern(ParseStream& in);

// --- impl blocks (impls.cpp) -----------------------------------------------

// `default`? `unsafe`? `impl` generics (`const`? `!`? Path `for`)? Type where { items }
Result<ItemImpl> parse_impl(ParseStream& in, Depth& depth, Attributes attrs);
void print_impl(const ItemImpl& item, size_t depth, TokenStream& out);

// --- items (items.cpp) -----------------------------------------------------

// To the `;` that ends the item at this nesting level, inclusive.
Status skip_to_semi(ParseStream& in);
// An item the grammar does not model (nightly syntax): up to a `;` or a
// brace group (and a `;` right after one).
Status skip_raw_item(ParseStream& in);
// path `!` ident? group `;`?, the `;` required unless the group is braced.
bool peek_macro(const ParseStream& in);
Status skip_macro(ParseStream& in);

}  // namespace tf::syntax
