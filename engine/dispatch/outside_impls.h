// An inherent impl, inside a dispatched module, of a type defined outside it
// (`impl super::State { pub fn update(&mut self, ...) { ... } }`): every copy
// would define the same methods on that one type again. Instead each copy,
// and the fallback, implements the methods through a trait of its own,
//
//     pub(crate) trait __Methods_2 { fn update(&mut self, data: &[u8]); }
//     impl __Methods_2 for super::State { fn update(&mut self, ...) { ... } }
//
// compiled with the copy's features as a trait impl is, and the dispatcher's
// module holds the one `impl super::State` whose public methods dispatch:
// `<Self as self::__copies::m_avx2::__Methods_2>::update(self, data)` where
// the processor has the copy's features, else the fallback's. A trait impl
// of such a type, or a generic inherent one, is a diagnostic; an impl of a
// type the module defines stays in each copy, with the copy's own type.
#pragma once
#include <string>
#include <deque>
#include <vector>

#include "context.h"
#include "dispatch/dispatch_copy.h"
#include "dispatch/name_set.h"
#include "base/diagnostic.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

enum class ImplRole {
    Local,            // of a type the module defines: in each copy as written
    Dispatched,       // inherent, of a type from outside: methods dispatched
    RefusedTrait,     // a trait impl of a type from outside
    RefusedGeneric,   // a generic inherent impl of a type from outside
};

ImplRole impl_role(const syntax::ItemImpl& impl, const NameSet& defined);

// The diagnostic for an impl of a refused role, at its self type.
Diagnostic refused_impl(const syntax::ItemImpl& impl, ImplRole role, const Context& context);

// The trait through which the copies implement the methods of the impl at
// `index` among the module's items.
std::string methods_trait_name(size_t index);

// Rewrites each dispatched impl of `module` (a copy's or the fallback's) as
// its trait and the trait's impl; the new tokens go into `tokens`, which
// must outlive the module. Refused impls are left out: the dispatcher's
// module reports them once.
void impls_as_traits(syntax::ItemMod& module, const NameSet& defined, std::deque<TokenStream>& tokens,
                     const Context& context);

// Appends to the dispatcher's module, for each dispatched impl of `module`,
// the impl whose public methods dispatch, and each refused impl's
// diagnostic.
void append_dispatched_impls(const syntax::ItemMod& module, const NameSet& defined,
                             const std::vector<DispatchCopy>& copies, const std::string& fallback,
                             const Context& context, TokenStream& out);

// Whether the module has a dispatched impl with a public method.
bool dispatches_methods(const syntax::ItemMod& module, const NameSet& defined);

}  // namespace tf
