// The syntax tree of Rust items, as far as the rewriters need it.
//
// Nodes keep the exact tokens they were parsed from (with spans and bridge
// handles), so printing a node reproduces its input token for token. The
// nodes that the rewriters take apart (functions, impl blocks, modules,
// generics, parameters, attributes) are real structures; everything that is
// only ever printed back is kept as its exact token range.
//
// A TokenStream field that is "empty" means the optional part is absent.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tokens/token_stream.h"

namespace tf::syntax {

// A string literal token and its value with escapes resolved.
struct LitStr {
    TokenStream token;  // exactly one Literal token, as written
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
    TokenStream tokens;  // '#', '!' for inner, and the bracket group
    // The meta inside the brackets (inside `unsafe(...)` for #[unsafe(...)]).
    bool is_unsafe = false;
    Path path;
    AttrForm form = AttrForm::Path;
    // List form: index in `tokens` of the Open entry of the argument group.
    // Name-value form: index in `tokens` of the first token after '='.
    size_t args_index = 0;
    // How many of the owning item's `$i:item` groups enclose the attribute:
    // `#[a] $i` leaves `a` outside the group, so it prints before it.
    size_t fragment_depth = 0;
};
using Attributes = std::vector<Attribute>;

// `pub`, `pub(crate)`, `pub(in path)`, ...; empty when inherited. A `$v:vis`
// fragment arrives as an invisible group, possibly an empty one.
using Visibility = TokenStream;

struct Type {
    TokenStream tokens;
};

struct GenericParam {
    enum class Kind { Lifetime, Type, Const };
    Kind kind = Kind::Type;
    TokenStream attrs;      // outer attributes as written
    TokenStream const_kw;   // Const only
    TokenStream name;       // Lifetime: `'a` (two tokens); else the identifier
    TokenStream bounds;     // Lifetime/Type: `: ...` or empty; Const: `: Type`
    TokenStream default_value;   // `= ...` as written, or empty
    TokenStream trailing_comma;  // `,` or empty
};

struct WhereClause {
    TokenStream where_kw;
    TokenStream predicates;  // as written, trailing comma included
};

struct Generics {
    TokenStream lt;  // `<`, empty when there is no parameter list
    std::vector<GenericParam> params;
    TokenStream gt;  // `>`
    std::optional<WhereClause> where_clause;
};

// A pattern in parameter position.
struct Pat {
    enum class Kind { Ident, Wild, Other };
    Kind kind = Kind::Other;
    TokenStream tokens;  // exactly as written
    // Ident and Wild: the parts, looked through invisible groups.
    Attributes attrs;        // the parser never fills these
    TokenStream by_ref;      // `ref` or empty
    TokenStream mutability;  // `mut` or empty
    TokenStream ident;       // the identifier; `_` for Wild
    TokenStream subpat;      // `@ pattern` or empty
};

struct Receiver {
    Attributes attrs;
    TokenStream reference;   // `&` and an optional lifetime, or empty
    TokenStream mutability;  // `mut` or empty
    TokenStream self_kw;
    TokenStream colon;       // present only for `self: Type`
    std::optional<Type> ty;
};

struct PatType {
    Attributes attrs;
    Pat pat;
    TokenStream colon;
    Type ty;
};

struct FnArg {
    std::variant<Receiver, PatType> arg;
    TokenStream trailing_comma;
};

struct Signature {
    TokenStream constness;  // each of these: the keyword, or empty
    TokenStream asyncness;
    TokenStream unsafety;   // `unsafe` (or `safe` in extern blocks)
    TokenStream abi;        // `extern` and an optional ABI string
    TokenStream fn_kw;
    TokenStream ident;
    Generics generics;      // its where clause is printed after `output`
    // The parameter group as written: its spans and bridge handle.
    Token paren;            // the Open entry of the group
    Span paren_close;
    std::vector<FnArg> inputs;
    TokenStream variadic;   // a C variadic `...` parameter as written (with
                            // attributes, optional `name:`, trailing comma)
    TokenStream output;     // `-> Type`, or empty
};

// A brace-delimited body, kept whole. Inner attributes at its head belong to
// the owning item's attribute list; `stmts_begin` is the index in `group`
// of the first token after them (1 when there are none).
struct Block {
    TokenStream group;
    size_t stmts_begin = 1;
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
// rewriters' slot for a member's rewritten output (empty for a dropped item).
struct RawItem {
    TokenStream tokens;
};

enum class ImplItemKind { Const, Type, Macro };

struct ImplItemFn {
    Attributes attrs;  // outer, then inner attributes of the body
    Visibility vis;
    TokenStream defaultness;  // `default` or empty
    Signature sig;
    Block block;
    std::vector<InvisibleGroup> invisible_groups = {};  // outermost first
};

struct ImplItemOther {
    ImplItemKind kind;
    Attributes attrs;  // outer attributes
    TokenStream rest;  // everything after the outer attributes
};

using ImplItem = std::variant<ImplItemFn, ImplItemOther, RawItem>;

struct ItemImpl {
    Attributes attrs;  // outer attributes, then the body's inner attributes
    TokenStream defaultness;
    TokenStream unsafety;
    TokenStream impl_kw;
    Generics generics;        // parameters after `impl`; where clause after self_ty
    TokenStream trait_part;   // `const`? `!`? Path `for`, as written; empty if inherent
    Type self_ty;
    Token brace;              // the Open entry of the body
    Span brace_close;
    std::vector<ImplItem> items;
};

struct Item;

struct ItemMod {
    Attributes attrs;  // outer attributes, then the body's inner attributes
    Visibility vis;
    TokenStream unsafety;
    TokenStream mod_kw;
    TokenStream ident;
    bool has_body = false;
    Token brace;        // has_body: the Open entry of the body
    Span brace_close;
    std::vector<Item> items;
    TokenStream semi;   // !has_body: `;`
};

enum class ItemKind {
    Const, Enum, ExternCrate, ForeignMod, Macro, Static, Struct, Trait,
    TraitAlias, Type, Union, Use,
};

// Items that the rewriters only ever print back.
struct ItemOther {
    ItemKind kind;
    Attributes attrs;  // outer attributes
    TokenStream rest;  // everything after the outer attributes
};

struct Item {
    std::variant<ItemFn, ItemImpl, ItemMod, ItemOther, RawItem> node;
    // Groups of `$i:item` fragments around the node, outermost first;
    // printing the Item (not the node alone) puts them back.
    std::vector<InvisibleGroup> invisible_groups = {};
};

}  // namespace tf::syntax
