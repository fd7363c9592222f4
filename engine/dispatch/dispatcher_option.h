// `dispatcher = "static"` among the arguments of #[target_feature_dispatch]:
// the copy is chosen at compile time, from the target features the build
// enables (`-C target-feature=+avx2`, `-C target-cpu=...`), the first copy
// whose features are all enabled, else the fallback. No detection code and
// no `std`: the module builds in a `#![no_std]` crate.
#pragma once
#include "context.h"
#include "base/diagnostic.h"
#include "tokens/token_stream.h"

namespace tf {

enum class Dispatcher {
    Runtime,  // the processor is checked when a function is called
    Static,   // the copy is chosen when the crate is compiled
};

// The option's value; the other arguments' tokens, in their order, go into
// `rest`. An option given twice or a value other than "static" and
// "runtime" is a diagnostic at the value.
Result<Dispatcher> take_dispatcher_option(const TokenStream& args, TokenStream& rest, const Context& context);

}  // namespace tf
