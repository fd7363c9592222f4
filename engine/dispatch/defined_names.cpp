#include "dispatch/defined_names.h"

#include <optional>
#include <string_view>
#include <vector>

#include "specialize/selection.h"
#include "dispatch/printed_tokens.h"

namespace tf {

namespace {

using dispatch::is_word;

bool is_definition_keyword(const Cursor& c) {
    for (std::string_view keyword : {"struct", "enum", "union", "trait", "type", "const", "static"})
        if (is_word(c, keyword)) return true;
    return false;
}

// The identifier after the item's keyword (`static mut NAME`, `trait NAME`);
// `const _` names nothing.
void add_item_name(TokenRange rest, NameSet& names) {
    Cursor c = rest.cursor();
    while (!c.eof() && !is_definition_keyword(c)) c.bump();
    if (c.eof()) return;
    c.bump();
    if (!c.eof() && is_word(c, "mut")) c.bump();
    if (!c.eof() && c.token().kind == TokenKind::Ident && c.text() != "_") names.insert(c.text());
}

// `macro_rules! NAME { ... }`; other macro invocations define nothing known.
void add_macro_name(TokenRange rest, NameSet& names) {
    Cursor c = rest.cursor();
    if (c.eof() || !is_word(c, "macro_rules")) return;
    c.bump();
    if (c.eof() || c.token().kind != TokenKind::Punct) return;
    c.bump();
    if (!c.eof() && c.token().kind == TokenKind::Ident) names.insert(c.text());
}

// `extern crate NAME;` or `extern crate NAME as ALIAS;`: the identifier
// after `crate`, or after `as` where there is one.
void add_extern_crate_name(TokenRange rest, NameSet& names) {
    std::string_view name;
    bool take_next = false;
    for (Cursor c = rest.cursor(); !c.eof(); c.bump()) {
        if (c.token().kind != TokenKind::Ident) continue;
        if (take_next) {
            name = c.text();
            take_next = false;
        } else {
            take_next = is_word(c, "crate") || is_word(c, "as");
        }
    }
    if (!name.empty() && name != "_" && name != "self") names.insert(name);
}

// The tokens of the names a use tree binds: each path's last segment, or its
// `as` alias (`_` binds none); `a::{self}` binds `a`. Walked with an
// explicit stack.
PodVector<Cursor> use_bindings(TokenRange rest) {
    PodVector<Cursor> bindings;
    Cursor start = rest.cursor();
    while (!start.eof() && !is_word(start, "use")) start.bump();
    if (start.eof()) return bindings;
    start.bump();
    struct Level {
        Cursor c;
        std::optional<Cursor> parent;  // the segment before this group's `::`
    };
    auto binds = [](const std::optional<Cursor>& name) {
        return name && !is_word(*name, "self") && !is_word(*name, "super") && !is_word(*name, "crate");
    };
    PodVector<Level> stack{Level{start, std::nullopt}};
    while (!stack.empty()) {
        Cursor& c = stack.back().c;
        std::optional<Cursor> parent = stack.back().parent;
        std::optional<Cursor> last;
        bool alias_next = false;
        bool descended = false;
        while (!c.eof()) {
            const Token& t = c.token();
            if (t.kind == TokenKind::Open && t.delimiter == Delimiter::Brace) {
                Cursor inside = c.inside();
                c.bump();
                stack.push_back(Level{inside, last});
                descended = true;
                break;
            }
            if (t.kind == TokenKind::Ident) {
                if (is_word(c, "as")) {
                    alias_next = true;
                } else if (alias_next) {
                    if (c.text() != "_") bindings.push_back(c);
                    alias_next = false;
                    last.reset();
                } else {
                    last = is_word(c, "self") && parent ? parent : std::optional<Cursor>(c);
                }
            } else if (t.is_punct(',') || t.is_punct(';')) {
                if (binds(last)) bindings.push_back(*last);
                last.reset();
            } else if (t.is_punct('*')) {
                last.reset();
            }
            c.bump();
        }
        if (descended) continue;
        if (binds(last)) bindings.push_back(*last);
        stack.pop_back();
    }
    return bindings;
}

void add_use_names(TokenRange rest, NameSet& names) {
    for (const Cursor& binding : use_bindings(rest)) names.insert(binding.text());
}

// The token of a name of the dispatcher's own where the use binds it.
std::optional<Cursor> own_name_binding(const syntax::ItemOther& item) {
    for (const Cursor& binding : use_bindings(item.rest))
        if (binding.text() == kCheckedModule || binding.text() == kChoiceType) return binding;
    return std::nullopt;
}

// Unmarked and not relative to the module: see is_shared_use.
bool is_shareable_use(const syntax::ItemOther& item, const NameSet& names) {
    if (item.kind != syntax::ItemKind::Use) return false;
    for (const syntax::Attribute& attr : item.attrs)
        if (is_selection_attribute(attr)) return false;
    Cursor c = item.rest.cursor();
    while (!c.eof() && !is_word(c, "use")) c.bump();
    if (c.eof()) return false;
    c.bump();
    if (c.eof() || c.token().kind != TokenKind::Ident) return true;  // `::a`, `{a, b}`
    return !is_word(c, "self") && !names.contains(c.text());
}

}  // namespace

bool is_shared_use(const syntax::ItemOther& item, const NameSet& names) {
    return is_shareable_use(item, names) && !own_name_binding(item);
}

std::optional<Cursor> reexported_under_own_name(const syntax::ItemOther& item, const NameSet& names) {
    if (!is_shareable_use(item, names)) return std::nullopt;
    // `pub use` and the like, which the dispatcher would re-export.
    PodVector<Cursor> tokens = dispatch::printed(item.rest);
    if (tokens.empty() || is_word(tokens[0], "use")) return std::nullopt;
    return own_name_binding(item);
}

void add_use_names(const syntax::ItemOther& item, NameSet& names) {
    if (item.kind == syntax::ItemKind::Use) add_use_names(item.rest, names);
}

NameSet defined_names(const syntax::ItemMod& module) {
    NameSet names;
    for (const syntax::Item& item : module.items) {
        if (const auto* function = syntax::node_if<syntax::ItemFn>(&item)) {
            if (!function->sig.ident.empty()) names.insert(function->sig.ident.text(0));
        } else if (const auto* nested = syntax::node_if<syntax::ItemMod>(&item)) {
            if (!nested->ident.empty()) names.insert(nested->ident.text(0));
        } else if (const auto* other = syntax::node_if<syntax::ItemOther>(&item)) {
            switch (other->kind) {
                case syntax::ItemKind::Macro: add_macro_name(other->rest, names); break;
                case syntax::ItemKind::ExternCrate: add_extern_crate_name(other->rest, names); break;
                case syntax::ItemKind::Use:
                case syntax::ItemKind::ForeignMod: break;
                default: add_item_name(other->rest, names); break;
            }
        }
    }
    // What a use the dispatcher leaves out binds is one more of the
    // module's own names; such a use may start at another one of them.
    for (const syntax::Item& item : module.items) {
        const auto* other = syntax::node_if<syntax::ItemOther>(&item);
        if (other && other->kind == syntax::ItemKind::Use && !is_shared_use(*other, names))
            add_use_names(other->rest, names);
    }
    return names;
}

}  // namespace tf
