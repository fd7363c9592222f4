// Item fragments (`$i:item` groups): how they are recognised, how the
// attributes written before them join the item, and their groups printed
// back around it.
#include "syntax/item_grammar.h"

namespace tf::syntax {

using namespace grammar;

namespace {

// An invisible group holding nothing (at any depth).
bool peek_empty_invisible(const ParseStream& in) {
    if (!peek_invisible(in)) return false;
    ParseStream inner = in.enter_group();
    return inner.is_empty_looking_through_invisible();
}

}  // namespace

// Skips empty invisible groups between items that are no visibility (an
// empty `$v:vis` comes right before its item): those at the end of a body
// or before an item fragment. They stand for nothing and are not kept.
void skip_empty_fragments(ParseStream& in) {
    while (peek_empty_invisible(in)) {
        const Token* next = in.peek_nth(1);
        if (next && !next->is_invisible_group()) return;
        in.bump();
    }
}

// Past the outer attributes at the head of `in`, without parsing them.
ParseStream past_outer_attrs(const ParseStream& in) {
    ParseStream f = in.fork();
    while (f.peek_punct('#')) {
        const Token* next = f.peek_nth(1);
        if (!next || next->kind != TokenKind::Open || next->delimiter != Delimiter::Bracket) break;
        f.bump();
        f.bump();
    }
    return f;
}

// An invisible group holding an item (`$i:item`), not a visibility, a
// macro path (`$p!(...)`) or nothing.
bool peek_item_fragment(const ParseStream& in) {
    if (!peek_invisible(in) || is_punct(in.peek_nth(1), '!')) return false;
    if (in.enter_group().is_empty_looking_through_invisible()) return false;
    ParseStream probe = in.fork();
    auto vis = parse_visibility(probe);
    return vis && probe.position() == in.position();
}

// The compiler lets outer attributes precede an item fragment and applies
// them to the item inside. They join the item's list ahead of its own, so
// selection and the rewriters see them, at depth 0 so that printing puts
// them back before the group; `groups` is the item's list of groups.
void wrap_fragment(Attributes outside, Attributes& attrs, PodVector<InvisibleGroup>& groups,
                   InvisibleGroup group) {
    for (Attribute& a : attrs) ++a.fragment_depth;
    attrs.insert(attrs.begin(), std::make_move_iterator(outside.begin()),
                 std::make_move_iterator(outside.end()));
    groups.insert(groups.begin(), std::move(group));
}

InvisibleGroup group_at(const ParseStream& in) { return InvisibleGroup{in.peek(), in.enter_group().end_span()}; }

[[gnu::noinline]] Status too_deep(const ParseStream& in) { return NestingGuard::error_at(in); }

[[gnu::noinline]] bool at_item_fragment(const ParseStream& in) { return peek_item_fragment(past_outer_attrs(in)); }

// Outer attributes written before an item fragment.
[[gnu::noinline]] Status parse_outside_attrs(ParseStream& in, Attributes& outside) {
    auto parsed = parse_attrs(in, AttrStyle::Outer);
    if (!parsed) return parsed.error();
    outside = parsed.take();
    return Unit{};
}

// Outer attributes inside at least `depth` of the item's fragment groups.
void print_outer_from(const Attributes& attrs, size_t depth, TokenStream& out) {
    for (const Attribute& a : attrs) {
        if (a.style == AttrStyle::Outer && a.fragment_depth >= depth) print(a, out);
    }
}

// Opens the item's fragment groups, each after the outer attributes written
// just before it; what goes inside prints the attributes inside them all.
PodVector<size_t> open_wrapped(const PodVector<InvisibleGroup>& groups, const Attributes* attrs,
                                 TokenStream& out) {
    PodVector<size_t> opens;
    opens.reserve(groups.size());
    for (const InvisibleGroup& g : groups) {
        if (attrs) {
            for (const Attribute& a : *attrs) {
                if (a.style == AttrStyle::Outer && a.fragment_depth == opens.size()) print(a, out);
            }
        }
        opens.push_back(open_like(g.open, out));
    }
    return opens;
}

void close_wrapped(const PodVector<InvisibleGroup>& groups, const PodVector<size_t>& opens,
                   TokenStream& out) {
    for (size_t i = groups.size(); i-- > 0;) close_like(opens[i], groups[i].open, groups[i].close, out);
}

}  // namespace tf::syntax
