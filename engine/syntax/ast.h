// The syntax tree of Rust items, as far as the rewriters need it.
//
// Nodes refer to the exact tokens they were parsed from (with spans and
// bridge handles) by range, so printing a node reproduces its input token
// for token and a copy of a node copies no tokens. The streams a tree
// refers to must outlive it. The nodes that the rewriters take apart
// (functions, impl blocks, modules, generics, parameters, attributes) are
// real structures; everything that is only ever printed back is kept as its
// exact token range.
//
// A TokenRange field that is empty means the optional part is absent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/box.h"
#include "base/one_of.h"
#include "tokens/token_range.h"
#include "tokens/token_stream.h"

namespace tf::syntax {

using tf::Box;
using tf::OneOf;

// A string literal token and its value with escapes resolved.
struct LitStr {
    TokenRange token;  // exactly one Literal token, as written
    std::string value;
    Span span() const { return token[0].span; }
};

// The parsed view of a path; its tokens live in the node that owns it.
struct Path {
    struct Segment {
        std::string name;  // as printed: a raw identifier keeps its r#
        bool has_arguments = false;
    };
    bool leading_colon = false;
    std::vector<Segment> segments;
};

enum class AttrStyle { Outer, Inner };
enum class AttrForm { Path, List, NameValue };

struct Attribute {
    AttrStyle style = AttrStyle::Outer;
    TokenRange tokens;  // '#', '!' for inner, and the bracket group
    // The meta inside the brackets (inside `unsafe(...)` for #[unsafe(...)]).
    bool is_unsafe = false;
    AttrForm form = AttrForm::Path;
    // How many of the owning item's `$i:item` groups enclose the attribute:
    // `#[a] $i` leaves `a` outside the group, so it prints before it.
    uint32_t fragment_depth = 0;
    Path path;
    // List form: at the argument group. Name-value form: at the first token
    // after '='. Either way it ends where the meta ends.
    Cursor args;
};
using Attributes = std::vector<Attribute>;

// `pub`, `pub(crate)`, `pub(in path)`, ...; empty when inherited. A `$v:vis`
// fragment arrives as an invisible group, possibly an empty one.
using Visibility = TokenRange;

struct Type {
    TokenRange tokens;
};

struct GenericParam {
    enum class Kind { Lifetime, Type, Const };
    Kind kind = Kind::Type;
    TokenRange attrs;      // outer attributes as written
    TokenRange const_kw;   // Const only
    TokenRange name;       // Lifetime: `'a` (two tokens); else the identifier
    TokenRange bounds;     // Lifetime/Type: `: ...` or empty; Const: `: Type`
    TokenRange default_value;   // `= ...` as written, or empty
    TokenRange trailing_comma;  // `,` or empty
};

struct WhereClause {
    TokenRange where_kw;
    TokenRange predicates;  // as written, trailing comma included
};

struct Generics {
    TokenRange lt;  // `<`, empty when there is no parameter list
    std::vector<GenericParam> params;
    TokenRange gt;  // `>`
    std::optional<WhereClause> where_clause;
};

// A pattern in parameter position.
struct Pat {
    enum class Kind { Ident, Wild, Other };
    Kind kind = Kind::Other;
    TokenRange tokens;  // exactly as written
    // Ident and Wild: the parts, looked through invisible groups.
    TokenRange by_ref;      // `ref` or empty
    TokenRange mutability;  // `mut` or empty
    TokenRange ident;       // the identifier; `_` for Wild
    TokenRange subpat;      // `@ pattern` or empty
};

struct Receiver {
    Attributes attrs;
    TokenRange reference;   // `&` and an optional lifetime, or empty
    TokenRange mutability;  // `mut` or empty
    TokenRange self_kw;
    TokenRange colon;       // present only for `self: Type`
    std::optional<Type> ty;
};

struct PatType {
    Attributes attrs;
    Pat pat;
    TokenRange colon;
    Type ty;
};

struct FnArg {
    OneOf<Receiver, PatType> arg;
    TokenRange trailing_comma;
};

struct Signature {
    TokenRange constness;  // each of these: the keyword, or empty
    TokenRange asyncness;
    TokenRange unsafety;   // `unsafe` (or `safe` in extern blocks)
    TokenRange abi;        // `extern` and an optional ABI string
    TokenRange fn_kw;
    TokenRange ident;
    Generics generics;      // its where clause is printed after `output`
    // The parameter group as written: its spans and bridge handle.
    Token paren;            // the Open entry of the group
    Span paren_close;
    std::vector<FnArg> inputs;
    TokenRange variadic;   // a C variadic `...` parameter as written (with
                           // attributes, optional `name:`, trailing comma)
    TokenRange output;     // `-> Type`, or empty
};

// A brace-delimited body (or a `$b:block` group), kept whole. Inner
// attributes at its head belong to the owning item's attribute list;
// `stmts` walks the contents after them, up to the closing delimiter.
struct Block {
    TokenRange group;  // the one group tree; empty for no block
    Cursor stmts;
};

// An invisible group that wrapped a whole item (a `$i:item` fragment): its
// Open entry and closing span, so the item prints back inside it.
struct InvisibleGroup {
    Token open;
    Span close;
};

struct ItemFn {
    Attributes attrs;  // outer attributes, then the body's inner attributes
    Visibility vis;
    Signature sig;
    Block block;
};

// An item the parser keeps as uninterpreted tokens; also the container
// rewriters' slot for a member's rewritten output (empty for a dropped item),
// which the rewriter keeps alive while the container prints.
struct RawItem {
    TokenRange tokens;
};

enum class ImplItemKind { Const, Type, Macro };

struct ImplItemFn {
    Attributes attrs;  // outer, then inner attributes of the body
    Visibility vis;
    TokenRange defaultness;  // `default` or empty
    Signature sig;
    Block block;
    PodVector<InvisibleGroup> invisible_groups = {};  // outermost first
};

struct ImplItemOther {
    ImplItemKind kind;
    Attributes attrs;  // outer attributes
    TokenRange rest;   // everything after the outer attributes
};

using ImplItem = OneOf<Box<ImplItemFn>, ImplItemOther, RawItem>;

struct ItemImpl {
    Attributes attrs;  // outer attributes, then the body's inner attributes
    TokenRange defaultness;
    TokenRange unsafety;
    TokenRange impl_kw;
    Generics generics;        // parameters after `impl`; where clause after self_ty
    TokenRange trait_part;    // `const`? `!`? Path `for`, as written; empty if inherent
    Type self_ty;
    Token brace;              // the Open entry of the body
    Span brace_close;
    std::vector<ImplItem> items;
};

struct Item;

// The items of a module body. Modules nest without limit, so a tree of them
// is copied and destroyed with an explicit stack rather than one native
// frame per level (ast.cpp).
class ItemList : public std::vector<Item> {
public:
    ItemList() = default;
    ItemList(const ItemList& other);
    ItemList(ItemList&& other) noexcept;
    ItemList& operator=(const ItemList& other);
    ItemList& operator=(ItemList&& other) noexcept;
    ~ItemList();
};

// Everything of a module but its items.
struct ItemModHead {
    Attributes attrs;  // outer attributes, then the body's inner attributes
    Visibility vis;
    TokenRange unsafety;
    TokenRange mod_kw;
    TokenRange ident;
    bool has_body = false;
    Token brace;        // has_body: the Open entry of the body
    Span brace_close;
    TokenRange semi;    // !has_body: `;`
};

struct ItemMod : ItemModHead {
    ItemList items;
};

enum class ItemKind {
    Const, Enum, ExternCrate, ForeignMod, Macro, Static, Struct, Trait,
    TraitAlias, Type, Union, Use,
};

// Items that the rewriters only ever print back.
struct ItemOther {
    ItemKind kind;
    Attributes attrs;  // outer attributes
    TokenRange rest;   // everything after the outer attributes
};

struct Item {
    OneOf<Box<ItemFn>, Box<ItemImpl>, Box<ItemMod>, ItemOther, RawItem> node;
    // Groups of `$i:item` fragments around the node, outermost first;
    // printing the Item (not the node alone) puts them back.
    PodVector<InvisibleGroup> invisible_groups = {};
};

// The node of kind `Node` in an item or impl member, looked up through its
// box where it has one; nullptr for another kind.
template <class Node, class... Kinds>
Node* node_if(OneOf<Kinds...>* node) {
    if constexpr ((std::is_same_v<Box<Node>, Kinds> || ...)) {
        auto* boxed = node->template get_if<Box<Node>>();
        return boxed ? &**boxed : nullptr;
    } else {
        return node->template get_if<Node>();
    }
}
template <class Node, class... Kinds>
const Node* node_if(const OneOf<Kinds...>* node) {
    return node_if<Node>(const_cast<OneOf<Kinds...>*>(node));
}
template <class Node>
Node* node_if(Item* item) { return node_if<Node>(&item->node); }
template <class Node>
const Node* node_if(const Item* item) { return node_if<Node>(&item->node); }

// The same where the kind is known; it must be `Node`.
template <class Node, class Holder>
decltype(auto) node_of(Holder& holder) {
    auto* node = node_if<Node>(&holder);
    if (!node) throw std::logic_error("a syntax node of another kind");
    return *node;
}
template <class Node, class Holder>
bool holds(const Holder& holder) { return node_if<Node>(&holder) != nullptr; }

// Calls `f` with the node itself, unboxed.
template <class F, class... Kinds>
decltype(auto) visit_node(F&& f, const OneOf<Kinds...>& node) {
    return node.visit([&](const auto& alternative) -> decltype(auto) {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, RawItem> || std::is_same_v<T, ItemOther> ||
                      std::is_same_v<T, ImplItemOther>) {
            return f(alternative);
        } else {
            return f(*alternative);
        }
    });
}

}  // namespace tf::syntax
