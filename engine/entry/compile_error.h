// A diagnostic as the tokens of `::core::compile_error!{"message"}`.
#pragma once
#include "parse/diagnostic.h"
#include "tokens/token_stream.h"

namespace tf {

void append_compile_error(const Diagnostic& diagnostic, TokenStream& out);
TokenStream compile_error(const Diagnostic& diagnostic);

}  // namespace tf
