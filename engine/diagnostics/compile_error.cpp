#include "diagnostics/compile_error.h"

#include "syntax/quote.h"

namespace tf {

void append_compile_error(const Diagnostic& diagnostic, TokenStream& out) {
    // ::core::compile_error!{"message"}: the path on the start span, the
    // message on the end span, so a joined range underlines the construct.
    Span start = diagnostic.start;
    out.push_punct(':', Spacing::Joint, start);
    out.push_punct(':', Spacing::Alone, start);
    out.push_ident("core", start);
    out.push_punct(':', Spacing::Joint, start);
    out.push_punct(':', Spacing::Alone, start);
    out.push_ident("compile_error", start);
    out.push_punct('!', Spacing::Alone, start);
    size_t open = out.open_group(Delimiter::Brace, diagnostic.end, diagnostic.end);
    out.push_literal(string_literal_text(diagnostic.message), diagnostic.end);
    out.close_group(open, diagnostic.end);
}

TokenStream compile_error(const Diagnostic& diagnostic) {
    TokenStream out;
    append_compile_error(diagnostic, out);
    return out;
}

}  // namespace tf
