// What the compiler accepts when the bridge makes a token from the engine's
// text: the checks that `Ident::new` / `Ident::new_raw`, `Literal::from_str`
// and `Punct::new` make, so that anything they would choke on is caught
// without the compiler.
#pragma once
#include <cstdint>
#include <string_view>

namespace tf::simulator {

bool is_valid_identifier(std::string_view name, bool raw);
bool is_valid_literal(std::string_view text);
bool is_valid_punct(uint32_t ch);

}  // namespace tf::simulator
