// The functions that the dispatcher module offers for one function of the
// dispatched module: the dispatching function, and for each copy a checked
// function that runs that copy only where the processor has its features.
#pragma once
#include <string>
#include <vector>

#include "context.h"
#include "dispatch/dispatch_copy.h"
#include "dispatch/name_set.h"
#include "base/diagnostic.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// Appends the function that tells whether the processor has `copy`'s
// features (`copy.detector`), one per architecture that detects them, each
// under that architecture's `cfg`, and elsewhere one that is `false`; it
// goes into `copy.home`.
void append_detector(const DispatchCopy& copy, const Context& context, TokenStream& out);

// Appends, for `copy.home`, the copy's name for the fallback `fallback`
// where the copy does not exist, so that every path into the copy resolves
// on every target and the branches to it need no `cfg` (its detector is
// `false` there). No statement under `#[cfg]` and no macro call per branch:
// an attribute on a statement slows the parsing of every later function, and
// a macro call per branch costs an expansion each; the compile-time
// benchmark's case `dispatch` shows both. A `cfg` per branch again is worth
// timing there first.
void append_absent_copy(const DispatchCopy& copy, const std::string& fallback, const Context& context,
                        TokenStream& out);

// The checked functions' name for `Option`, which no name of the dispatcher's
// module (`taken`) takes, and its import into that module: each checked
// function names the type three times, and the full path is a dozen tokens
// for the compiler to parse each time.
std::string option_alias(const NameSet& taken);
void append_option_alias(const NameSet& taken, const Context& context, TokenStream& out);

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

// The head of a function that stands for `function` (the dispatcher, a
// `Choice` method) from its visibility to its generics `declared`: the
// user's qualifiers, `fn` and name, with their spans.
void append_function_head(const syntax::ItemFn& function, const TokenStream& declared, const Context& context,
                          TokenStream& out);

// The dispatching method of `method` (of a dispatched impl, made a function
// item), whose copies implement it through their trait `trait_name`
// (dispatch/outside_impls.h); appended to `out`, the impl's body. A method
// that the copies cannot rewrite calls the fallback's.
Result<Unit> dispatcher_method(const syntax::ItemFn& method, const std::vector<DispatchCopy>& copies,
                               const std::string& fallback, const std::string& trait_name, const Context& context,
                               TokenStream& out);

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
