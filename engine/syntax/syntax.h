// The syntax layer: the item grammar and the printer, area by area.
#pragma once
#include "syntax/attributes.h"
#include "syntax/functions.h"
#include "syntax/generics.h"
#include "syntax/impls.h"
#include "syntax/items.h"
#include "syntax/literals.h"
#include "syntax/patterns.h"
#include "syntax/types.h"

namespace tf::syntax {

// Any node printed into a stream of its own.
template <class Node>
TokenStream to_tokens(const Node& node) {
    TokenStream out;
    print(node, out);
    return out;
}

}  // namespace tf::syntax
