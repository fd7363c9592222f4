// The errors a macro's output holds, as the compiler reports them: every
// compile-error invocation, except those inside items that a false `cfg`
// removes (such as a specialized copy whose predicate fails).
#pragma once
#include <vector>

#include "cfg.h"
#include "context.h"
#include "base/diagnostic.h"
#include "tokens/token_stream.h"

namespace tf {

void collect_output_errors(const TokenStream& out, const Configuration& configuration, const Context& context,
                           std::vector<Diagnostic>& errors);

}  // namespace tf
