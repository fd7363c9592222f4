// A response read the way the compiler bridge (src/bridge/rebuild.rs) reads
// it, with the checks that the bridge and the compiler make on the way, so
// that anything the compiler would choke on is caught here first:
//   - the header: magic, a size that matches it, status Ok (a Failed
//     response is an engine failure: the bridge panics with its message);
//   - every record of a known kind, with no flag bits beyond its own;
//   - groups balanced, each Close of its Open's delimiter;
//   - handles of Original records naming an input tree handed to the
//     engine, span ids naming a part of such a tree (or the call site),
//     texts inside the pool and valid UTF-8;
//   - identifiers that `Ident::new` / `Ident::new_raw` accept, literals that
//     `Literal::from_str` accepts, punctuation characters that `Punct::new`
//     accepts.
//   - FLAG_LAST_USE only where no later record names the handle (as an
//     Original, a span other than a Close's, which the bridge does not
//     read, a Contents record, or a Rest inside it), and never on a Rest;
//   - Contents records naming a group handed to the engine;
//   - Keep records over whole sibling trees, none ending inside a Keep
//     around it, and no Keep or kept run right after a joint
//     punctuation; kept groups and Keeps numbered in
//     order, each Again naming what is kept and complete, and none
//     after an Again of the same number with FLAG_LAST_USE.
// The result is the output stream rebuilt as the bridge would (Original
// records become copies of the input trees, span ids the input's spans), or
// what was wrong.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge_simulator.h"
#include "tokens/token_stream.h"

namespace tf::bridge_check {

struct ResponseReading {
    std::string error;  // empty when the response is sound
    TokenStream output;
    bool ok() const { return error.empty(); }
};

ResponseReading read_response(const uint8_t* data, size_t size, const simulator::BridgeSimulator& bridge);

// The single checks, also for the tests of the checker itself.
bool is_valid_identifier(std::string_view name, bool raw);
bool is_valid_literal(std::string_view text);
bool is_valid_punct(uint32_t ch);

}  // namespace tf::bridge_check
