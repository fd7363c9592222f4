// The functions that the dispatcher module offers for one function of the
// dispatched module: the dispatching function, and for each copy a checked
// function that runs that copy only where the processor has its features.
#pragma once
#include <string>
#include <vector>

#include "context.h"
#include "dispatch/dispatch_copy.h"
#include "dispatch/name_set.h"
#include "parse_stream/diagnostic.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// Appends the function that tells whether the processor has `copy`'s
// features (`copy.detector`), one per architecture that detects them, each
// under that architecture's `cfg`; it goes into `copy.home`.
void append_detector(const DispatchCopy& copy, const Context& context, TokenStream& out);

// The `cfg` predicates of the dispatcher's branches for `copy`, one per
// architecture that detects its features, in the order it checks them; and
// the call of the copy's detector from the dispatcher's module. Whatever
// else chooses a copy (dispatch/choice.h) checks as the dispatcher does.
std::vector<TokenStream> branch_gates(const DispatchCopy& copy, const Context& context);
TokenStream detector_call(const DispatchCopy& copy, const Context& context);

// What a method that runs the function in one chosen copy
// (dispatch/choice.h) takes from the dispatcher: the dispatcher's lints, its
// generics, parameters and where clause, and from the dispatcher's module
// the call of each copy's function (none for a fallback-only function) and
// of the fallback's.
struct ForwardedCalls {
    TokenStream lints, declared, params, where_clause;
    std::vector<TokenStream> copy_calls;
    TokenStream fallback_call;
};

// The dispatching method of `method` (of a dispatched impl, made a function
// item), whose copies implement it through their trait `trait_name`
// (dispatch/outside_impls.h); appended to `out`, the impl's body. A method
// that the copies cannot rewrite calls the fallback's.
Result<Unit> dispatcher_method(const syntax::ItemFn& method, const std::vector<DispatchCopy>& copies,
                               const std::string& fallback, const std::string& trait_name, const Context& context,
                               TokenStream& out);

// Appends `copy.gate`, a `macro_rules!` that gives back its input where the
// copy's features are detected (the `cfg`s of `append_detector`, any of
// them) and nothing elsewhere; it goes into the dispatcher's module before
// the functions that use it. A branch in it costs the compiler's parser
// less than the same branch under `#[cfg]`: every attribute on a statement
// with other attributes between it and the last one makes each later
// function's parse slower, so that branches under `#[cfg]` made the
// expansion's cost grow faster than the module. Against `#[cfg]` blocks, in
// the compile-time benchmark's case `dispatch` (same rounds): the time per
// function at 20,000 functions over that at 500 went from 1.78x to 1.22x,
// and the dispatched module over the specializer's from 3.90x to 2.57x at
// 20,000, 2.90x to 2.51x at 5,000. A `#[cfg]` block again would bring that
// back; a change of the branch is worth timing there.
void append_gate(const DispatchCopy& copy, const Context& context, TokenStream& out);

// Appends the dispatching function and each copy's checked function to
// `dispatchers`, and to each copy's entry of `checked` (one per copy, in copy
// order) the import that names its checked function after the function.
// `fallback` is the fallback copy's name; `fallback_only` as for
// Dispatch::FallbackOnly; `taken` the names of the dispatcher's module that
// the checked functions' names must avoid. A parameter that cannot be passed
// on is a diagnostic at it, and then nothing is appended. With `calls`, fills
// it too.
Result<Unit> dispatcher_functions(const syntax::ItemFn& function, const std::vector<DispatchCopy>& copies,
                                  const std::string& fallback, bool fallback_only, const NameSet& taken,
                                  const Context& context, TokenStream& dispatchers,
                                  std::vector<TokenStream>& checked, ForwardedCalls* calls = nullptr);

}  // namespace tf
