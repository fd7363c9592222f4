// Nodes back to token trees. A group is printed with its original Open
// entry (spans and bridge handle); the bridge's encoder compares the printed
// contents with the original tree before it reuses the compiler's group.
#include "syntax/print.h"

#include "syntax/parse.h"

namespace tf::syntax {

namespace {

// Opens a group as `open` was, for close_group.
size_t open_like(const Token& open, TokenStream& out) {
    // The returned index identifies the open group within `out` and has to be passed to close_like
    // for the same stream. The handle and both spans go in at opening; closing adds just the end
    // span.
    return out.open_group(open.delimiter, open.span, open.whole_span, open.handle);
}

// Closes the group with its original handle: the bridge reuses the
// compiler's group only if every tree inside still is the original one.
void close_like(size_t index, const Token& open, Span close, TokenStream& out) {
    (void)open;
    out.close_group(index, close);
}

// Inner and outer attributes share one list, so this filter keeps their written order within the
// chosen style.
void print_style(const Attributes& attrs, AttrStyle style, TokenStream& out) {
    for (const Attribute& a : attrs) {
        if (a.style == style) print(a, out);
    }
}

// The group of `block` with `inner` attributes printed at its head.
void print_body(const Block& block, const Attributes* inner, TokenStream& out) {
    // An empty group range means there is no brace entry to copy, so nothing is printed,
    // attributes included; group[0] below relies on this check.
    if (block.group.empty()) return;
    const Token& brace = block.group[0];
    size_t open = open_like(brace, out);
    if (inner) print_inner_attrs(*inner, out);
    // The statements are copied as one untouched run of tokens. Since `inner` is printed
    // separately, `stmts` has to start after the inner attributes, or they would appear twice.
    Cursor stmts = block.stmts;
    if (!stmts.eof()) out.append(*stmts.stream, stmts.pos, stmts.end);
    close_like(open, brace, stmts.end_span(Span{}), out);
}

// The body of an impl block or module: its brace group, inner attributes
// first, then the members.
template <class Member>
void print_members(const Token& brace, Span close, const Attributes& attrs, const std::vector<Member>& members,
                   TokenStream& out) {
    size_t open = open_like(brace, out);
    print_inner_attrs(attrs, out);
    for (const Member& member : members) print(member, out);
    close_like(open, brace, close, out);
}

// Outer attributes inside at least `depth` of the item's fragment groups.
void print_outer_from(const Attributes& attrs, size_t depth, TokenStream& out) {
    // This is the counterpart of open_wrapped, which prints the depths below the group count. With
    // two groups, attributes of depth 0 and 1 are printed there and depth 2 here. Comparing with
    // `>=` means that a caller printing without the groups passes 0 and still gets each outer
    // attribute once.
    for (const Attribute& a : attrs) {
        if (a.style == AttrStyle::Outer && a.fragment_depth >= depth) print(a, out);
    }
}

void print_impl_head(const ItemImpl& item, size_t depth, TokenStream& out) {
    print_outer_from(item.attrs, depth, out);
    append(out, item.defaultness);
    append(out, item.unsafety);
    append(out, item.impl_kw);
    print_generic_params(item.generics, out);
    append(out, item.trait_part);
    print(item.self_ty, out);
    print_where_clause(item.generics, out);
}

// Stops after the name, because the caller decides whether `;` or a brace group follows.
void print_mod_head(const ItemMod& item, size_t depth, TokenStream& out) {
    print_outer_from(item.attrs, depth, out);
    append(out, item.vis);
    append(out, item.unsafety);
    append(out, item.mod_kw);
    append(out, item.ident);
}

// Opens the item's fragment groups, each after the outer attributes written
// just before it; what goes inside prints the attributes inside them all.
std::vector<size_t> open_wrapped(const std::vector<InvisibleGroup>& groups, const Attributes* attrs,
                                 TokenStream& out) {
    // opens.size() is the index of the group about to be opened, so an attribute of depth 0 lands
    // before the first group and one of depth 1 between the first and the second. Null `attrs`
    // opens the groups alone.
    std::vector<size_t> opens;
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

void close_wrapped(const std::vector<InvisibleGroup>& groups, const std::vector<size_t>& opens,
                   TokenStream& out) {
    // Groups nest, so the last one opened is closed first. Testing `i-- > 0` lets the unsigned
    // index stop after 0 and skips the loop when there are no groups.
    for (size_t i = groups.size(); i-- > 0;) close_like(opens[i], groups[i].open, groups[i].close, out);
}

// The item's fragment groups around `body`.
template <class Fn>
void print_wrapped(const std::vector<InvisibleGroup>& groups, const Attributes* attrs, TokenStream& out,
                   Fn&& body) {
    // `body` must print only outer attributes whose depth is at least groups.size(); the shallower
    // ones are already out by the time it runs.
    std::vector<size_t> opens = open_wrapped(groups, attrs, out);
    body();
    close_wrapped(groups, opens, out);
}

// The same attribute list is used twice: outer attributes go before the visibility, inner ones at
// the head of the body.
void print_fn(const ItemFn& item, size_t depth, TokenStream& out) {
    print_outer_from(item.attrs, depth, out);
    append(out, item.vis);
    print(item.sig, out);
    print_body(item.block, &item.attrs, out);
}

// Declared ahead because the public print overloads call these two before the second unnamed
// namespace defines them.
void print_impl(const ItemImpl& item, size_t depth, TokenStream& out);
void print_mod(const ItemMod& item, size_t depth, TokenStream& out);

}  // namespace

void print(const Attribute& attr, TokenStream& out) { append(out, attr.tokens); }

void print_attrs(const Attributes& attrs, TokenStream& out) {
    for (const Attribute& a : attrs) print(a, out);
}
void print_outer_attrs(const Attributes& attrs, TokenStream& out) { print_style(attrs, AttrStyle::Outer, out); }
void print_inner_attrs(const Attributes& attrs, TokenStream& out) { print_style(attrs, AttrStyle::Inner, out); }

void print_generic_params(const Generics& generics, TokenStream& out) {
    // An empty `lt` stands for no parameter list at all; `params` and `gt` are then ignored.
    if (generics.lt.empty()) return;
    append(out, generics.lt);
    // Each parameter carries its own trailing comma, so a list written without a final comma stays
    // that way. No separate field prints `:` or `=`, so they have to be part of `bounds` and
    // `default_value`.
    for (const GenericParam& p : generics.params) {
        append(out, p.attrs);
        append(out, p.const_kw);
        append(out, p.name);
        append(out, p.bounds);
        append(out, p.default_value);
        append(out, p.trailing_comma);
    }
    append(out, generics.gt);
}

void print_where_clause(const Generics& generics, TokenStream& out) {
    if (!generics.where_clause) return;
    append(out, generics.where_clause->where_kw);
    append(out, generics.where_clause->predicates);
}

void print(const Type& type, TokenStream& out) { append(out, type.tokens); }
void print(const Pat& pat, TokenStream& out) { append(out, pat.tokens); }

void print(const Receiver& receiver, TokenStream& out) {
    print_attrs(receiver.attrs, out);
    append(out, receiver.reference);
    append(out, receiver.mutability);
    append(out, receiver.self_kw);
    append(out, receiver.colon);
    // Plain `self` or `&self` has no type. The colon above is appended regardless, so `colon` and
    // `ty` must be set or cleared together.
    if (receiver.ty) print(*receiver.ty, out);
}

void print(const PatType& param, TokenStream& out) {
    print_attrs(param.attrs, out);
    print(param.pat, out);
    append(out, param.colon);
    print(param.ty, out);
}

void print(const FnArg& arg, TokenStream& out) {
    // The generic lambda lets overload resolution choose the printer for whichever kind of
    // argument is held.
    std::visit([&](const auto& a) { print(a, out); }, arg.arg);
}

void print(const Signature& sig, TokenStream& out) {
    append(out, sig.constness);
    append(out, sig.asyncness);
    append(out, sig.unsafety);
    append(out, sig.abi);
    append(out, sig.fn_kw);
    append(out, sig.ident);
    print_generic_params(sig.generics, out);
    // Inputs, their commas and the variadic part go inside the parentheses; the return type and
    // where clause follow after the group is closed.
    size_t open = open_like(sig.paren, out);
    for (const FnArg& arg : sig.inputs) {
        print(arg, out);
        append(out, arg.trailing_comma);
    }
    append(out, sig.variadic);
    close_like(open, sig.paren, sig.paren_close, out);
    append(out, sig.output);
    print_where_clause(sig.generics, out);
}

// Passing no attribute list leaves inner attributes out; print_fn and the method case below supply
// theirs.
void print(const Block& block, TokenStream& out) { print_body(block, nullptr, out); }

void print(const ItemFn& item, TokenStream& out) { print_fn(item, 0, out); }

void print(const ImplItem& item, TokenStream& out) {
    visit_node(
        [&](const auto& node) {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, ImplItemFn>) {
                print_wrapped(node.invisible_groups, &node.attrs, out, [&] {
                    // The depth equals the number of groups just opened, so attributes already
                    // printed between them are not repeated.
                    print_outer_from(node.attrs, node.invisible_groups.size(), out);
                    append(out, node.vis);
                    append(out, node.defaultness);
                    print(node.sig, out);
                    print_body(node.block, &node.attrs, out);
                });
            } else if constexpr (std::is_same_v<T, ImplItemOther>) {
                print_attrs(node.attrs, out);
                append(out, node.rest);
            } else {
                print(node, out);
            }
        },
        item);
}

// Depth 0 prints the bare node: no fragment groups, but all of its outer attributes.
void print(const ItemImpl& item, TokenStream& out) { print_impl(item, 0, out); }
void print(const ItemMod& item, TokenStream& out) { print_mod(item, 0, out); }

namespace {

void print_impl(const ItemImpl& item, size_t depth, TokenStream& out) {
    print_impl_head(item, depth, out);
    print_members(item.brace, item.brace_close, item.attrs, item.items, out);
}

// A module and the modules inside it, walked with an explicit stack: each
// entry is a module whose body is open, and the fragment groups around it.
void print_mod(const ItemMod& root, size_t root_depth, TokenStream& out) {
    struct Open {
        const ItemMod* mod;
        const Item* item;  // the item holding `mod`, for its groups; null for the root
        std::vector<size_t> groups;
        size_t brace;
        // Index of the next member to print; once it equals the item count, the body is complete.
        size_t next;
    };
    std::vector<Open> stack;
    // A module ending in `;` pushes no entry, so `groups` passed with it would never be closed.
    // The loop therefore calls this only for nested modules that have a body; only the root may
    // lack one.
    auto enter = [&](const ItemMod& mod, size_t depth, const Item* item, std::vector<size_t> groups) {
        print_mod_head(mod, depth, out);
        if (!mod.has_body) {
            append(out, mod.semi);
            return;
        }
        size_t brace = open_like(mod.brace, out);
        print_inner_attrs(mod.attrs, out);
        stack.push_back(Open{&mod, item, std::move(groups), brace, 0});
    };
    enter(root, root_depth, nullptr, {});
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next == top.mod->items.size()) {
            // Closing runs outward: the module's brace, then the fragment groups around it. The
            // pop comes last because `top` refers into the stack.
            close_like(top.brace, top.mod->brace, top.mod->brace_close, out);
            if (top.item) close_wrapped(top.item->invisible_groups, top.groups, out);
            stack.pop_back();
            continue;
        }
        // `next` advances before descending, so the parent resumes at the following member. For
        // `mod a { mod b {} fn f() {} }`, `a` moves to 1 and `b` is pushed; `b` has no items, so
        // it closes and pops; `a` then prints `f`, reaches 2 and closes.
        const Item& member = top.mod->items[top.next++];
        const ItemMod* nested = node_if<ItemMod>(&member);
        if (nested == nullptr || !nested->has_body) {
            print(member, out);  // no module body inside: no deeper walk
            continue;
        }
        std::vector<size_t> groups = open_wrapped(member.invisible_groups, &nested->attrs, out);
        // The push inside may reallocate the stack and invalidate `top`, which must not be used
        // after this call. `member` stays valid because it refers to the tree.
        enter(*nested, member.invisible_groups.size(), &member, std::move(groups));
    }
}

}  // namespace

void print(const Item& item, TokenStream& out) {
    size_t depth = item.invisible_groups.size();
    // Null for a raw item, whose groups are then opened without attributes between them.
    const Attributes* attrs = attrs_of(item);
    print_wrapped(item.invisible_groups, attrs, out, [&] {
        visit_node(
            [&](const auto& node) {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, ItemFn>) {
                    print_fn(node, depth, out);
                } else if constexpr (std::is_same_v<T, ItemImpl>) {
                    print_impl(node, depth, out);
                } else if constexpr (std::is_same_v<T, ItemMod>) {
                    print_mod(node, depth, out);
                } else if constexpr (std::is_same_v<T, ItemOther>) {
                    print_outer_from(node.attrs, depth, out);
                    append(out, node.rest);
                } else {
                    print(node, out);
                }
            },
            item.node);
    });
}

void print(const RawItem& item, TokenStream& out) { append(out, item.tokens); }

// Prints everything up to the first member and leaves the brace group open. The caller appends the
// members it wants, then passes the returned index to print_members_close; item.items is not read.
size_t print_until_members(const ItemImpl& item, TokenStream& out) {
    print_impl_head(item, 0, out);
    size_t open = open_like(item.brace, out);
    print_inner_attrs(item.attrs, out);
    return open;
}

size_t print_until_members(const ItemMod& item, TokenStream& out) {
    // `has_body` is not consulted, so the module must be one with a brace group.
    print_mod_head(item, 0, out);
    size_t open = open_like(item.brace, out);
    print_inner_attrs(item.attrs, out);
    return open;
}

// `open` must come from print_until_members for the same item and stream, and groups opened since
// then must already be closed.
void print_members_close(const ItemImpl& item, size_t open, TokenStream& out) {
    close_like(open, item.brace, item.brace_close, out);
}

void print_members_close(const ItemMod& item, size_t open, TokenStream& out) {
    close_like(open, item.brace, item.brace_close, out);
}

}  // namespace tf::syntax
