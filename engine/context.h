// What one expansion knows about its surroundings.
#pragma once
#include "tokens/span.h"

namespace tf {

class SourceMap;

struct Context {
    // The macro invocation's span; every template token carries it.
    Span call_site;
    // Lexer spans can be joined (for node spans); compiler spans cannot.
    // Null under the compiler.
    SourceMap* source_map = nullptr;
};

}  // namespace tf
