// Rewrites one function into a safe outer function around an unsafe,
// target-feature inner function.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "context.h"
#include "base/diagnostic.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// The feature literal that a rewrite writes into its target_feature
// attributes and test gates, and whose span its `unsafe` blocks carry (see
// Context). With `sites`, each position in the output at which the literal
// is written is pushed onto it, and with `span_sites` each position of a
// token that carries its span, so that a caller that copies the output can
// write another literal, and its span, in the same places.
struct FeatureLiteral {
    FeatureLiteral(const syntax::LitStr& lit, PodVector<uint32_t>* sites = nullptr,
                   PodVector<uint32_t>* span_sites = nullptr)
        : lit(lit), sites(sites), span_sites(span_sites) {}
    const syntax::LitStr& lit;
    PodVector<uint32_t>* sites;
    PodVector<uint32_t>* span_sites;
};

// The enclosing impl block's generics and self type, which outlive the
// call; present for methods, which then take the inner-trait form.
struct ImplContext {
    const syntax::Generics& generics;
    const syntax::Type& self_ty;
};

// A method's parts as a function, for process_function; its `default` (which
// the impl rewriter rejects first) and fragment groups are dropped.
syntax::ItemFn method_as_function(syntax::ImplItemFn method);

// Appends the rewritten function to `out`, or the compile error that
// replaces it.
void process_function(const FeatureLiteral& feature, const syntax::ItemFn& function,
                      std::optional<ImplContext> impl_context, const Context& context, TokenStream& out);

// The diagnostic that process_function appends in place of the function,
// found without writing the rewrite; Unit for a function it rewrites.
Result<Unit> check_rewritable(const syntax::ItemFn& function, bool has_impl_context, const Context& context);

inline TokenStream process_function(const FeatureLiteral& feature, const syntax::ItemFn& function,
                                    std::optional<ImplContext> impl_context, const Context& context) {
    TokenStream out;
    process_function(feature, function, std::move(impl_context), context, out);
    return out;
}

}  // namespace tf
