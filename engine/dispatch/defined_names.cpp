#include "dispatch/defined_names.h"

#include <string_view>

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
    if (!c.eof() && c.token().kind == TokenKind::Ident && c.text() != "_") names.emplace(c.text());
}

// `macro_rules! NAME { ... }`; other macro invocations define nothing known.
void add_macro_name(TokenRange rest, NameSet& names) {
    Cursor c = rest.cursor();
    if (c.eof() || !is_word(c, "macro_rules")) return;
    c.bump();
    if (c.eof() || c.token().kind != TokenKind::Punct) return;
    c.bump();
    if (!c.eof() && c.token().kind == TokenKind::Ident) names.emplace(c.text());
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
    if (!name.empty() && name != "_" && name != "self") names.emplace(name);
}

}  // namespace

NameSet defined_names(const syntax::ItemMod& module) {
    NameSet names;
    for (const syntax::Item& item : module.items) {
        if (const auto* function = syntax::node_if<syntax::ItemFn>(&item)) {
            if (!function->sig.ident.empty()) names.emplace(function->sig.ident.text(0));
        } else if (const auto* nested = syntax::node_if<syntax::ItemMod>(&item)) {
            if (!nested->ident.empty()) names.emplace(nested->ident.text(0));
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
    return names;
}

}  // namespace tf
