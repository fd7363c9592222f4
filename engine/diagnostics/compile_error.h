// A diagnostic as the tokens of `::core::compile_error!{"message"}`.
#pragma once
#include "base/diagnostic.h"
#include "tokens/token_stream.h"

namespace tf {

// The macro's message for what it cannot rewrite, raised by several rewriters.
inline constexpr const char* kUnsupported = "unsupported by #[unsafe_target_feature(...)]";

void append_compile_error(const Diagnostic& diagnostic, TokenStream& out);
TokenStream compile_error(const Diagnostic& diagnostic);

}  // namespace tf
