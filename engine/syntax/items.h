// Entry points of the item grammar, and items printed back.
#pragma once
#include <vector>
#include "parse_stream/parse_stream.h"
#include "syntax/ast.h"

namespace tf::syntax {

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

void print(const ItemMod& item, TokenStream& out);
void print(const Item& item, TokenStream& out);
void print(const RawItem& item, TokenStream& out);

// A module with a body up to its members (its inner attributes printed), for
// a rewriter that writes the members straight into `out`;
// print_members_close ends the body from what this returned.
size_t print_until_members(const ItemMod& item, TokenStream& out);
void print_members_close(const ItemMod& item, size_t open, TokenStream& out);

}  // namespace tf::syntax
