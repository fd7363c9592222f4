// What the compiler does to an item's attributes before any macro sees the
// item: `cfg_attr` expanded in place, `cfg` evaluated, and the item dropped
// when one is false.
#pragma once
#include <deque>
#include <vector>

#include "cfg.h"
#include "context.h"
#include "syntax/ast.h"

namespace tf {

struct ConfiguredAttrs {
    bool active = true;  // false: a `cfg` is false or malformed
    syntax::Attributes attrs;
    // Where a macro that attrs[i] invokes is called from: its `#`, or for
    // an attribute that a `cfg_attr` wrote, the attribute's first token.
    std::vector<Span> call_sites;
};

bool is_cfg(const syntax::Attribute& attr);
bool is_cfg_attr(const syntax::Attribute& attr);

// `errors` gets each malformed predicate and `cfg_attr`; a malformed `cfg`
// also leaves the item inactive.
// Attributes that a `cfg_attr` writes refer to streams added to `kept`,
// which must outlive them.
ConfiguredAttrs configure(const syntax::Attributes& attrs, const Configuration& configuration,
                          const Context& context, std::vector<Diagnostic>& errors, std::deque<TokenStream>& kept);

}  // namespace tf
