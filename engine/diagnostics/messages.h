// The messages of what the rewriting refuses, by the macro the user wrote.
// Under the lower macros each is their one "unsupported" message, as it has
// always read; under #[target_feature_dispatch(...)] each says what is
// refused and what to do instead, and names the dispatcher.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "context.h"

namespace tf::messages {

// The function's head: `const`, `async`, `extern "ABI"`, C variadics.
std::string const_function(const Context& context);
std::string async_function(const Context& context);
std::string extern_function(const Context& context);
std::string variadic_function(const Context& context);

// Its parameters: an attribute on one, a pattern, `self: Type`, and `self`
// on a function outside an impl block.
std::string parameter_attribute(const Context& context);
std::string pattern_parameter(const Context& context);
std::string typed_self(const Context& context);
std::string self_outside_impl(const Context& context);

// An attribute of the function that the rewriting does not take; `shown` is
// how it is named (`warn(...)`), empty for a form that is none of an
// attribute's (`#[inline extra]`).
std::string refused_attribute(const Context& context, std::string_view shown);

// Impl blocks: `default impl`, `unsafe impl`, `default fn`.
std::string default_impl(const Context& context);
std::string unsafe_impl(const Context& context);
std::string default_method(const Context& context);

// A module item the parser keeps as tokens (a function without a body, an
// unstable kind of item), which no copy can take.
std::string unreadable_item(const Context& context);

// The dispatcher's own refusals of a whole call.
std::string dispatch_without_arguments();
std::string mark_matches_no_copy(std::string_view module, std::string_view mark,
                                 const std::vector<std::string>& features);
std::string nothing_to_dispatch(std::string_view module);

}  // namespace tf::messages
