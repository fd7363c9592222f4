// Entry points of the item grammar.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/parse_stream.h"
#include "syntax/ast.h"

namespace tf::syntax {

// The value of a string literal's source text ("..." or r#"..."#, escapes
// resolved), or nothing when the text is not a plain or raw string literal
// (byte, C and suffixed strings are not).
std::optional<std::string> string_literal_value(std::string_view text);

// One string literal; invisible groups around it are looked through.
// Otherwise "expected string literal".
Result<LitStr> parse_lit_str(ParseStream& input);

// The whole stream as exactly one string literal ("unexpected token" for
// leftovers).
Result<LitStr> parse_single_lit_str(ParseStream input);

// Attributes at the current position, while present: `#![...]` / `#[...]`.
Result<Attributes> parse_inner_attrs(ParseStream& input);
Result<Attributes> parse_outer_attrs(ParseStream& input);

// One item at the current position.
Result<Item> parse_item(ParseStream& input);

// The whole stream as exactly one item / one module. The tree refers to
// `stream`, which must outlive it (so no temporary).
Result<Item> parse_single_item(const TokenStream& stream, const Context& context);
Result<Item> parse_single_item(TokenStream&& stream, const Context& context) = delete;
// Not a module: "expected `mod`" at the first token after the item's outer
// attributes, visibility and optional `unsafe`.
Result<ItemMod> parse_single_module(const TokenStream& stream, const Context& context);
Result<ItemMod> parse_single_module(TokenStream&& stream, const Context& context) = delete;

// A source file: inner attributes at its head, then items to the end.
struct File {
    Attributes inner_attrs;
    std::vector<Item> items;
};
Result<File> parse_file(const TokenStream& stream, const Context& context);
Result<File> parse_file(TokenStream&& stream, const Context& context) = delete;

// The outer attributes of an item, or nullptr for a raw item.
Attributes* attrs_of(Item& item);
const Attributes* attrs_of(const Item& item);

}  // namespace tf::syntax
