// The dispatcher's `Choice`: a value that stands for one copy, the fallback
// included, so that a caller checks the processor once, keeps the value
// and calls through it with no check at each call.
//
//   #[derive(Clone, Copy, PartialEq, Eq, Hash)]
//   pub struct Choice { copy: __Copy }      // private field
//   enum __Copy { #[cfg(GATES)] Copy0, ..., Fallback }  // private
//   impl Choice {
//       pub fn best() -> Self               // the dispatcher's check
//       pub fn supported() -> Vec<Self>     // the same for each copy (with std)
//       pub const fn fallback() -> Self
//       pub fn name(self) -> &'static str   // the copy module's name
//       pub fn f(self, ...) { match self.copy { ... } }  // per function
//   }
//
// Safe code outside the dispatcher's module makes no `Choice` but through
// `best` and `supported`, which check as the dispatcher does, and
// `fallback`, which runs anywhere: so holding one is the proof that the
// processor runs its copy. Each arm of a method's `match` has the gate of
// the dispatcher's branch for that copy.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "dispatch/dispatch_copy.h"
#include "dispatch/dispatcher_function.h"
#include "dispatch/name_set.h"
#include "base/diagnostic.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

class ChoiceType {
public:
    // `copies` those the dispatcher calls, in its order; `fallback` the
    // fallback copy's name; `taken` the names of the dispatcher's module
    // that the private enum's name must avoid.
    // `without_std`: the copy is chosen at compile time
    // (dispatch/dispatcher_option.h), where there may be no allocation, so
    // there is no `supported()`.
    ChoiceType(const std::vector<DispatchCopy>& copies, const std::string& fallback, const NameSet& taken,
               bool without_std = false);

    // Why a dispatched function cannot be a method of `Choice`: its name is
    // one of the type's own (`best`, `name`, ...). At the function's name.
    static std::optional<Diagnostic> method_fault(const syntax::ItemFn& function, const Context& context);

    // Adds the function's method, which calls the chosen copy's function;
    // none for a function with a receiver, which the fallback reports.
    void add_method(const syntax::ItemFn& function, const ForwardedCalls& calls, const Context& context);

    // Appends the type, its enum of copies and their impls.
    void append(TokenStream& out, const Context& context) const;

private:
    // `Self { copy: ENUM::VARIANT }` of copy `index`, the fallback's at
    // copies_.size().
    TokenStream value_of(size_t index, const Context& context) const;
    TokenStream variant(size_t index, const Context& context) const;       // `ENUM::VARIANT`
    TokenStream variant_name(size_t index, const Context& context) const;  // `VARIANT`

    const std::vector<DispatchCopy>& copies_;
    std::string fallback_;
    std::string enum_name_;
    bool without_std_;
    TokenStream methods_;
};

}  // namespace tf
