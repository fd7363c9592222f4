// A macro call written as Rust text, the form in which the fuzz target and
// its regression tests take their input:
//
//   #[unsafe_target_feature("avx2")]           the attribute first, then
//   pub fn f(x: u32) -> u32 { x }              the annotated item
//
// The attribute names one of the macros of abi/macro_table.h; `#[NAME]` alone gives an empty
// argument stream. Anywhere in the text, `$( ... )` stands for an invisible
// group (the `$` and the parentheses become its delimiters), as a
// `macro_rules!` fragment reaches a macro.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "tokens/token_stream.h"

namespace tf::bridge_check {

struct MacroCall {
    uint32_t entry;  // the macro's code in abi/macro_table.h
    TokenStream args;
    TokenStream item;
};

// Nothing when the text does not lex or does not start with the attribute
// of one of the macros.
std::optional<MacroCall> read_macro_call(std::string_view text);

}  // namespace tf::bridge_check
