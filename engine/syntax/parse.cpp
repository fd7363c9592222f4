#include "syntax/parse.h"

namespace tf::syntax {

namespace {
Diagnostic not_implemented(Span span) { return Diagnostic::at(span, "not implemented"); }
}  // namespace

std::optional<std::string> string_literal_value(std::string_view) { return std::nullopt; }
Result<LitStr> parse_lit_str(ParseStream& input) { return not_implemented(input.span()); }
Result<LitStr> parse_single_lit_str(ParseStream input) { return not_implemented(input.span()); }
Result<Item> parse_item(ParseStream& input) { return not_implemented(input.span()); }
Result<Item> parse_single_item(const TokenStream&, const Context& context) {
    return not_implemented(context.call_site);
}
Result<ItemMod> parse_single_module(const TokenStream&, const Context& context) {
    return not_implemented(context.call_site);
}
Result<File> parse_file(const TokenStream&, const Context& context) {
    return not_implemented(context.call_site);
}
Attributes* attrs_of(Item&) { return nullptr; }

}  // namespace tf::syntax
