/*
 * Turns a generics node back into tokens for the places where a rewritten function repeats it:
 * declaration, type arguments and call. Three of the renderings share one list writer and differ
 * only in whether a parameter is written in full or by name, whether lifetimes appear and whether
 * `::` leads. Output is appended to the caller's stream, and an empty list appends nothing.
 */
#include "function/generics.h"

namespace tf {

namespace {

using syntax::GenericParam;

enum class Part { Declared, Name };

bool is_lifetime(const GenericParam& p) { return p.kind == GenericParam::Kind::Lifetime; }

void render_param(const GenericParam& p, Part part, TokenStream& out) {
    // `const N: usize` gives just `N` here, and the whole text in the declared form.
    if (part == Part::Name) {
        append(out, p.name);
        return;
    }
    append(out, p.attrs);
    append(out, p.const_kw);
    append(out, p.name);
    append(out, p.bounds);  // for a const parameter: `: Type`
}

// `<` lifetimes, then the others, `>`; `with_lifetimes` false leaves
// lifetimes out. Returns without output when nothing would be listed.
void render_list(const syntax::Generics& generics, Part part, bool with_lifetimes,
                 bool turbofish, TokenStream& out, const Context& context) {
    // Counted before anything is written: a turbofish for `<'a, 'b>` lists nothing, so not even
    // its `::` may come out.
    size_t listed = 0;
    for (const GenericParam& p : generics.params) {
        if (with_lifetimes || !is_lifetime(p)) ++listed;
    }
    if (listed == 0) return;
    Span span = context.call_site;
    // Spacing as the compiler's lexer gives a hand-written list: `::<` and
    // `<#` are joint, `<'a` is not (a lifetime is no operator).
    if (turbofish) {
        out.push_punct(':', Spacing::Joint, span);
        out.push_punct(':', Spacing::Joint, span);
    }
    size_t lt = out.size();
    out.push_punct('<', Spacing::Alone, span);
    // Shared by both loops below, so that `T` after `'a` still gets its comma.
    bool first = true;
    auto emit = [&](const GenericParam& p) {
        if (!first) out.push_punct(',', Spacing::Alone, span);
        first = false;
        render_param(p, part, out);
    };
    if (with_lifetimes) {
        for (const GenericParam& p : generics.params) {
            if (is_lifetime(p)) emit(p);
        }
    }
    for (const GenericParam& p : generics.params) {
        if (!is_lifetime(p)) emit(p);
    }
    // Settled only now, when the first token is known: an attribute's `#` makes `<` joint, while a
    // name or a lifetime's quote leaves it alone.
    if (lt + 1 < out.size()) {
        const Token& next = out[lt + 1];
        if (next.kind == TokenKind::Punct && next.punct() != '\'')
            out.mutable_token(lt).spacing = Spacing::Joint;
    }
    out.push_punct('>', Spacing::Alone, span);
}

}  // namespace

void render_declared_params(const syntax::Generics& generics, TokenStream& out,
                            const Context& context) {
    render_list(generics, Part::Declared, true, false, out, context);
}

void render_generic_args(const syntax::Generics& generics, TokenStream& out,
                         const Context& context) {
    render_list(generics, Part::Name, true, false, out, context);
}

void render_turbofish(const syntax::Generics& generics, TokenStream& out,
                      const Context& context) {
    render_list(generics, Part::Name, false, true, out, context);
}

void render_where_clause(const syntax::Generics& generics, TokenStream& out) {
    // A bare `where` without predicates is dropped too.
    if (!generics.where_clause || generics.where_clause->predicates.empty()) return;
    append(out, generics.where_clause->where_kw);
    append(out, generics.where_clause->predicates);
}

}  // namespace tf
