// Which functions of a dispatched module get a function in the dispatcher,
// and why a public one cannot.
#pragma once
#include "context.h"
#include "dispatch/defined_names.h"
#include "base/diagnostic.h"
#include "syntax/ast.h"

namespace tf {

// FallbackOnly: a function that the copies cannot rewrite, each copy holding
// their diagnostic in its place. Its dispatcher calls the fallback alone and
// its checked functions none, so that the compiler, which stops at that
// diagnostic, finds what the user's calls name and reports nothing more.
enum class Dispatch { Skip, Dispatch, FallbackOnly };

// Dispatch for a public function (any visibility but a private one) that the
// dispatcher can call in every copy; Skip for private and test functions,
// which live in the copies only. A public function that cannot be
// dispatched is a diagnostic at its name: `defined` are the module's own
// names (dispatch/defined_names.h), which its signature may not use; a
// signature that names one of `reported`, whose item has a diagnostic of its
// own, is skipped without one more.
Result<Dispatch> dispatchable(const syntax::ItemFn& function, const NameSet& defined, const NameSet& reported,
                              const Context& context);

// Whether the dispatcher offers the function, or refuses it at its name: a
// public one that is no test.
bool offered(const syntax::ItemFn& function);

// The span of the function's name.
Span name_span(const syntax::ItemFn& function, const Context& context);

}  // namespace tf
