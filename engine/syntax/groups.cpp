// Groups printed as they were parsed: with their original Open entry
// (spans and bridge handle); the bridge's encoder compares the printed
// contents with the original tree before it reuses the compiler's group.
#include "syntax/item_grammar.h"

namespace tf::syntax {

using namespace grammar;

// Opens a group as `open` was, for close_group.
size_t open_like(const Token& open, TokenStream& out) {
    return out.open_group(open.delimiter, open.span, open.whole_span, open.handle);
}

// Closes the group with its original handle: the bridge reuses the
// compiler's group only if every tree inside still is the original one.
void close_like(size_t index, const Token& open, Span close, TokenStream& out) {
    (void)open;
    out.close_group(index, close);
}

}  // namespace tf::syntax
