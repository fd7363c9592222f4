// The copies compiled with target features live in a private module of the
// dispatcher's module, so that no safe code outside that module can name
// one of their functions, methods or types and run it on a processor that
// lacks the features: only the dispatcher and its checked functions, which
// check first, call into them. The fallback, compiled without features,
// stays beside the dispatcher.
//
//   pub mod m {                          // the dispatcher's module
//       mod __copies {                   // private: m alone names it
//           use super::super::*;         // m's parent, for `super::` in a copy
//           pub(super) mod m_avx2 { ... }
//       }
//       ...                              // the dispatcher's functions
//   }
//
// Inside a copy `super::NAME` reaches the hidden module, whose glob import
// finds the same items as `super::NAME` written in the module itself.
#pragma once
#include <deque>
#include <string>

#include "dispatch/name_set.h"
#include "context.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

class HiddenCopies {
public:
    // `module` as its copies with features are written into the hidden
    // module: the copy is `pub(super)`, so that the dispatcher's module may
    // call into it, and so is each function directly in it that was
    // `pub(super)`, now written `pub(in super::super)`, which measures from
    // the copy what `pub(super)` measured from the module; its imports are
    // quiet (dispatch/quiet_imports.h).
    // `defined` are the module's own names, `taken` those and its imports'.
    // Its dispatched impls become traits (dispatch/outside_impls.h).
    HiddenCopies(const syntax::ItemMod& module, const NameSet& defined, const NameSet& taken, const Context& context);
    HiddenCopies(const HiddenCopies&) = delete;
    HiddenCopies& operator=(const HiddenCopies&) = delete;

    const syntax::ItemMod& module() const { return module_; }
    // The hidden module's name, which no name of the dispatcher's module
    // takes.
    const std::string& name() const { return name_; }

    // Appends the hidden module's head, up to its glob import; the copies
    // follow, and the returned group is closed after them.
    size_t open_module(const Context& context, TokenStream& out) const;

private:
    TokenStream copy_vis_, function_vis_, allow_;  // the ranges of module_ point into these
    std::deque<TokenStream> impl_tokens_;
    syntax::ItemMod module_;
    std::string name_;
};

}  // namespace tf
