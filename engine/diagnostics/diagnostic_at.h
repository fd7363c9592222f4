// A diagnostic about a construct, at the construct's span: its first printed
// token's span, joined with its last token's where spans can be joined
// (lexer spans), the call site for a construct that prints to nothing.
#pragma once
#include <string>

#include "context.h"
#include "base/diagnostic.h"
#include "tokens/token_range.h"
#include "tokens/token_stream.h"

namespace tf {

Diagnostic diagnostic_at(TokenRange printed, std::string message, const Context& context);
inline Diagnostic diagnostic_at(const TokenStream& printed, std::string message,
                                const Context& context) {
    return diagnostic_at(TokenRange::all(printed), std::move(message), context);
}

}  // namespace tf
