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
std::string dispatch_without_body();
std::string raw_dispatched_module(std::string_view module);
std::string dispatcher_option_twice();
std::string dispatcher_option_value();

// A feature literal of the dispatcher's: `arches` and the like are named as
// the caller shows them ("x86_64, x86, aarch64 or wasm32", "an x86").
std::string empty_dispatched_feature();
std::string undetectable_feature(std::string_view feature, std::string_view arches);
std::string feature_needs_later_rust(std::string_view feature, std::string_view version,
                                     std::string_view needed);
std::string feature_never_stable(std::string_view feature, std::string_view newest);
std::string features_of_two_arches(std::string_view first, std::string_view first_arch, std::string_view feature,
                                   std::string_view feature_arch);
std::string unknown_level(std::string_view name, std::string_view levels);
std::string level_needs_later_rust(std::string_view level, std::string_view version, std::string_view needed,
                                   std::string_view missing);
std::string level_with_other_arch(std::string_view level, std::string_view feature, std::string_view arch);

// A function the dispatcher cannot dispatch: "cannot dispatch `NAME`: "
// and why.
std::string undispatchable(std::string_view name, std::string_view why);
std::string marked_function_reason();
std::string const_function_reason();
std::string async_function_reason();
std::string variadic_function_reason();
std::string impl_trait_return_reason();
std::string names_choice_type_reason(std::string_view choice_type);
std::string names_copy_definition_reason(std::string_view name);
std::string method_name_taken(std::string_view name, std::string_view choice_type);
std::string reexport_under_own_name(bool checked_module, std::string_view name);
std::string foreign_trait_impl();
std::string generic_impl();

// The specializer's copy names.
std::string unnameable_copy(std::string_view module, std::string_view literal, std::string_view name,
                            std::string_view fault);
std::string raw_name_suffix();
// "a tab", "`-`", "the character U+00E9": how the message names `c`.
std::string not_in_identifier(char32_t c);

// Tokens after the item or argument that the entry takes.
std::string unexpected_token();

}  // namespace tf::messages
