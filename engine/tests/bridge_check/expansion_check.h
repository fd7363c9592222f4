// One macro call run through the C ABI the way the compiler bridge runs it,
// with everything checked that must hold whatever the input:
//   - the response reads back soundly (BridgeSimulator::rebuild);
//   - the same request gives a byte-identical response;
//   - an `unsafe_target_feature` call whose input holds no macro error (see
//     `holds_no_macro_error`) gives no compile error;
//   - an output without compile error, for an item that the engine's
//     grammar parses, parses back as items with that grammar.
#pragma once
#include <string>

#include "bridge_check/macro_call.h"

namespace tf::bridge_check {

// What the caller knows of the input: a generated case knows whether the
// macros must accept it.
enum class Expected { Anything, NoError, AnError };

// Empty when every check holds; otherwise what failed.
std::string check_expansion(const MacroCall& call, Expected expected = Expected::Anything);

// Whether the attribute's argument is one plain string literal and the item
// one that the rewriting must accept: a clean function, that is an `unsafe`
// function, or one without `const`, `async`, ABI, C variadic or raw name,
// whose parameters are `name: T` or `_: T` without attributes and whose
// attributes are all outer `#[doc = ...]` (doc comments); or a module with a
// body whose items are clean functions, such modules, or other items than
// impl blocks. Deliberately narrower than what is accepted, so that it never
// calls bad input good.
bool holds_no_macro_error(const MacroCall& call);

}  // namespace tf::bridge_check
