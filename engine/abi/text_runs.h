// New tokens that carry the call-site span go back in runs of source text
// rather than one record each: the bridge hands a run to the compiler's own
// lexer in one call, whose tokens all carry the call site, as the records
// would have. A run holds only what lexes back to exactly the same tokens:
// no invisible group, no `'`, no `$`-name, no negative literal, and a joint
// punctuation only right before another punctuation that does not start a
// comment with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tokens/token_stream.h"

namespace tf::wire {

// Per entry of `output`: whether the tree that starts there may stand in a
// run (for an Open, its whole group). `reuse` marks the trees that go back
// as Original records; they never do. The trees of each of `repeats` (in
// order and apart) take their source's answers.
PodVector<uint8_t> text_run_trees(const TokenStream& output, const PodVector<uint8_t>& reuse,
                                    Span call_site, const PodVector<TokenStream::Repeat>& repeats = {});

// One past the last tree of the run of siblings that starts at `k`, or `k`
// when that run is too short to be worth a call of the compiler's lexer.
size_t text_run_end(const TokenStream& output, const PodVector<uint8_t>& runnable, size_t k);

// Appends the source text of the entries [begin, end).
void append_run_text(const TokenStream& output, size_t begin, size_t end, std::string& text);

}  // namespace tf::wire
