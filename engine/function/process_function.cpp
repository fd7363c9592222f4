#include "function/process_function.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/compile_error.h"
#include "diagnostics/diagnostic_at.h"
#include "diagnostics/messages.h"
#include "function/generics.h"
#include "syntax/path_eq.h"
#include "syntax/syntax.h"
#include "syntax/quote.h"
#include "tokens/printed_tokens.h"

namespace tf {

namespace {

using namespace syntax;

// Up to `limit` + 1 of the tokens that `c` prints, in order, looking into
// invisible groups (whose delimiters print nothing) but not into other
// groups, whose tokens count as at least two; enough to tell whether a
// range prints exactly `limit` tokens and which ones.
PodVector<Cursor> printed_tokens(Cursor c, size_t limit) {
    PodVector<Cursor> printed;
    PrintedTokens walk(c);
    Cursor t;
    while (printed.size() <= limit && walk.next(t)) {
        printed.push_back(t);
        if (t.token().kind == TokenKind::Open) printed.push_back(t);
    }
    return printed;
}

// The first token that prints.
std::optional<Cursor> first_printed(TokenRange range) {
    // Mostly the range starts with the token itself: no walk, no list.
    Cursor c = range.cursor();
    if (c.eof()) return std::nullopt;
    if (!c.token().is_invisible_group()) return c;
    PodVector<Cursor> printed = printed_tokens(c, 0);
    if (printed.empty()) return std::nullopt;
    return printed.front();
}

Span token_span(TokenRange range, const Context& context) {
    std::optional<Cursor> t = first_printed(range);
    return t ? t->token().span : context.call_site;
}

template <class Node>
Diagnostic unsupported_at(const Node& node, const Context& context, const std::string& message) {
    return diagnostic_at(to_tokens(node), message, context);
}

// The tokens that `write` appends to `scratch`, as a range of it.
template <class Write>
TokenRange written(TokenStream& scratch, Write write) {
    size_t begin = scratch.size();
    write();
    return TokenRange::of(scratch, begin, scratch.size());
}

// The three parameter lists of the rewriting, always of equal length, all
// written into one scratch stream.
struct Parameters {
    PodVector<TokenRange> inner;  // as written
    PodVector<TokenRange> outer;  // forwarding form: plain names and types
    PodVector<TokenRange> call;   // one identifier each
};

Result<Parameters> forward_parameters(const Signature& sig, bool has_impl_context, TokenStream& scratch,
                                      const Context& context) {
    Parameters params;
    params.inner.reserve(sig.inputs.size());
    params.outer.reserve(sig.inputs.size());
    params.call.reserve(sig.inputs.size());
    for (size_t i = 0; i < sig.inputs.size(); ++i) {
        const FnArg& arg = sig.inputs[i];
        TokenRange inner = written(scratch, [&] { print(arg, scratch); });
        TokenRange outer, call;
        if (const auto* receiver = arg.arg.get_if<Receiver>()) {
            if (!receiver->attrs.empty()) {
                return unsupported_at(receiver->attrs.front(), context, messages::parameter_attribute(context));
            }
            if (!receiver->colon.empty()) {
                return Diagnostic::at(token_span(receiver->colon, context), messages::typed_self(context));
            }
            if (!has_impl_context) return unsupported_at(*receiver, context, messages::self_outside_impl(context));
            // `mut self` binds mutably inside the inner function only; in a
            // bodiless trait method it is rejected outright. References
            // (`&mut self`) stay.
            outer = written(scratch, [&] {
                append(scratch, receiver->reference);
                if (!receiver->reference.empty()) append(scratch, receiver->mutability);
                append(scratch, receiver->self_kw);
            });
            call = written(scratch, [&] {
                if (std::optional<Cursor> self_kw = first_printed(receiver->self_kw)) {
                    scratch.push_ident("self", self_kw->token().span);
                }
            });
        } else {
            const auto& typed = arg.arg.get<PatType>();
            if (!typed.attrs.empty()) {
                return unsupported_at(typed.attrs.front(), context, messages::parameter_attribute(context));
            }
            const Pat& pat = typed.pat;
            if (pat.kind == Pat::Kind::Other) return unsupported_at(typed, context, messages::pattern_parameter(context));
            // The name goes first into the call list, then again at the
            // head of the forwarding form.
            auto name = [&] {
                if (pat.kind == Pat::Kind::Ident) {
                    append(scratch, pat.ident);
                } else {
                    std::string placeholder = "__arg_" + std::to_string(i) + "__";
                    scratch.push_ident(placeholder, token_span(pat.ident, context));
                }
            };
            call = written(scratch, name);
            outer = written(scratch, [&] {
                name();
                append(scratch, typed.colon);
                print(typed.ty, scratch);
            });
        }
        params.inner.push_back(inner);
        params.outer.push_back(outer);
        params.call.push_back(call);
    }
    return params;
}

// What the attribute pass keeps and sets.
struct AttributeEffects {
    TokenRange retained;  // printed, in source order, all in outer form
    // Those of the code compiled with the features, for the inner function
    // after its inline hint; under the dispatcher only.
    PodVector<const Attribute*> inner;
    bool inline_hint = false;
    bool test_gate = false;
};

// An inner attribute (`#![...]`) as the outer attribute `#[...]`: retained
// attributes go on the outer function, where the inner form is refused.
void print_as_outer(const Attribute& attr, TokenStream& out) {
    if (attr.style == AttrStyle::Outer) {
        print(attr, out);
        return;
    }
    for (Cursor c = attr.tokens.cursor(); !c.eof(); c.bump()) {
        const Token& token = c.token();
        if (token.is_punct('!')) continue;
        size_t at = out.size();
        out.append_tree(*c.stream, c.pos);
        if (token.kind == TokenKind::Punct) {
            // `#` was joint with the `!`; it is a new token now.
            out.mutable_token(at).spacing = Spacing::Alone;
            out.mutable_token(at).handle = kNoHandle;
        }
    }
}

// Whether the list of `#[path(...)]` reads exactly `word`.
bool list_reads(const Attribute& attr, std::string_view word) {
    PodVector<Cursor> printed = printed_tokens(attr.args.inside(), 1);
    if (printed.size() != 1) return false;
    const Token& token = printed[0].token();
    return token.kind == TokenKind::Ident && !token.raw && printed[0].text() == word;
}

bool is_inline_always(const Attribute& attr) { return list_reads(attr, "always"); }

// Whether the meta inside the brackets is exactly its form: a bare path with
// nothing after it, or a path and one parenthesized group with nothing after
// the group. Anything else (`#[inline extra]`, `#[inline(always) x]`,
// `#[inline[always]]`, `#[inline::]`) is no form of the pass and must not be
// taken for the attribute it starts with, which could drop it silently.
// `#[unsafe(...)]` is the list form of the path `unsafe`, which no row
// accepts.
bool is_clean_form(const Attribute& attr) {
    if (attr.is_unsafe) return false;
    Cursor bracket = attr.tokens.cursor();
    while (!bracket.eof() && !(bracket.token().kind == TokenKind::Open &&
                               bracket.token().delimiter == Delimiter::Bracket))
        bracket.bump();
    if (bracket.eof()) return false;
    switch (attr.form) {
        case AttrForm::Path: {
            size_t segments = attr.path.segments.size();
            if (segments == 0) return false;
            size_t expected = 3 * segments - 2 + (attr.path.leading_colon ? 2 : 0);
            return printed_tokens(bracket.inside(), expected).size() == expected;
        }
        case AttrForm::List: {
            // `path[...]` and `path{...}` are no list form.
            if (attr.args.token().delimiter != Delimiter::Parenthesis) return false;
            // Nothing may follow but the ends of the invisible groups that
            // the meta was found in.
            Cursor after = attr.args;
            after.bump();
            return after.eof();
        }
        case AttrForm::NameValue:
            return true;  // the value is the compiler's to check
    }
    return false;
}

// The attribute as a message names it: `warn(...)`, `export_name = ...`.
std::string shown_attribute(const Attribute& attr) {
    std::string out = attr.path.leading_colon ? "::" : "";
    for (size_t i = 0; i < attr.path.segments.size(); ++i) out += (i > 0 ? "::" : "") + attr.path.segments[i].name;
    if (attr.form == AttrForm::List) out += "(...)";
    if (attr.form == AttrForm::NameValue) out += " = ...";
    return out;
}

// Where the dispatcher's copies put the attributes that mean on a function
// compiled with target features what they mean on a plain one, which the
// lower macros refuse: `must_use` and `doc(hidden)` concern the callers,
// `cold` and `inline(never)` the code with the features (the outer function
// stays `#[inline(always)]`), and `track_caller` goes on both, so that a
// panic in the body reports the caller of the outer function.
enum class Placement { Refused, Outer, Inner, Both };

Placement dispatch_placement(const Attribute& attr) {
    switch (attr.form) {
        case AttrForm::Path:
            if (is_path_eq(attr.path, "must_use")) return Placement::Outer;
            if (is_path_eq(attr.path, "cold")) return Placement::Inner;
            if (is_path_eq(attr.path, "track_caller")) return Placement::Both;
            break;
        case AttrForm::List:
            if (is_path_eq(attr.path, "inline") && list_reads(attr, "never")) return Placement::Inner;
            if (is_path_eq(attr.path, "doc") && list_reads(attr, "hidden")) return Placement::Outer;
            break;
        case AttrForm::NameValue:
            if (is_path_eq(attr.path, "must_use")) return Placement::Outer;
            break;
    }
    return Placement::Refused;
}

Result<AttributeEffects> attribute_pass(const Attributes& attrs, TokenStream& scratch, const Context& context) {
    AttributeEffects effects;
    size_t retained_begin = scratch.size();
    for (const Attribute& attr : attrs) {
        if (!is_clean_form(attr)) return unsupported_at(attr, context, messages::refused_attribute(context, ""));
        bool retain = false;
        switch (attr.form) {
            case AttrForm::Path:
                if (is_path_eq(attr.path, "inline")) {
                    effects.inline_hint = true;
                    continue;
                }
                if (is_path_eq(attr.path, "test")) {
                    effects.test_gate = true;
                    retain = true;
                } else if (is_path_eq(attr.path, "rustfmt::skip")) {
                    retain = true;
                }
                break;
            case AttrForm::List:
                if (is_path_eq(attr.path, "inline") && is_inline_always(attr)) {
                    effects.inline_hint = true;
                    continue;
                }
                retain = is_path_eq(attr.path, "cfg") || is_path_eq(attr.path, "allow") ||
                         is_path_eq(attr.path, "deny");
                break;
            case AttrForm::NameValue:
                retain = is_path_eq(attr.path, "doc");
                break;
        }
        if (!retain && context.running_macro == RunningMacro::TargetFeatureDispatch) {
            Placement placement = dispatch_placement(attr);
            if (placement == Placement::Inner || placement == Placement::Both) effects.inner.push_back(&attr);
            if (placement == Placement::Inner) continue;
            retain = placement != Placement::Refused;
        }
        if (!retain) return unsupported_at(attr, context, messages::refused_attribute(context, shown_attribute(attr)));
        print_as_outer(attr, scratch);
    }
    effects.retained = TokenRange::of(scratch, retained_begin, scratch.size());
    return effects;
}

// What the rewriting refuses before it reads the parameters: `const`,
// `async` and `extern` functions and C variadics.
Result<Unit> check_head(const Signature& sig, const Context& context) {
    if (!sig.constness.empty()) {
        return Diagnostic::at(token_span(sig.constness, context), messages::const_function(context));
    }
    if (!sig.asyncness.empty()) {
        return Diagnostic::at(token_span(sig.asyncness, context), messages::async_function(context));
    }
    if (!sig.abi.empty()) return diagnostic_at(sig.abi, messages::extern_function(context), context);
    if (!sig.variadic.empty()) {
        // The parameter without the comma that may follow it.
        TokenRange variadic = sig.variadic;
        const Token& last = variadic[variadic.size() - 1];
        if (last.is_punct(',')) --variadic.end;
        return diagnostic_at(variadic, messages::variadic_function(context), context);
    }
    return Unit{};
}

// `#[target_feature(enable = "...")]`, written where it goes in `out` so
// that the literal's place there is recorded.
void emit_target_feature(const FeatureLiteral& feature, TokenStream& out, const Context& context) {
    quote(out, context, "#[target_feature(enable = #feature)]", {{"feature", feature.lit.token, feature.sites}});
}

// The inner function: target-feature attribute, inline hint, `unsafe fn`,
// and the user's block, printed straight into `out`.
void emit_inner_function(const FeatureLiteral& feature, TokenRange inline_attr, TokenRange inner_name,
                         TokenRange declared, const Parameters& params, TokenRange output,
                         TokenRange where_clause, const Block& block, TokenStream& out,
                         const Context& context) {
    emit_target_feature(feature, out, context);
    if (context.ordinary_bodies) quote(out, context, "#[deny(unsafe_op_in_unsafe_fn)] #[allow(unused_unsafe)]");
    quote(out, context,
          "#inline unsafe fn #name #generics (#(#params),*) #output #where",
          {{"inline", inline_attr},
           {"name", inner_name},
           {"generics", declared},
           {"params", params.inner},
           {"output", output},
           {"where", where_clause}});
    print(block, out);
}

// `unsafe {`, opened for the call of the inner function: its keyword and
// braces carry the span that the unsafe_code lint sees (Context), the
// braces too since the block's span joins the keyword's to the closing
// brace's, and a join of spans from different expansions keeps the
// macro's. Returns the brace's index for close_unsafe_block.
size_t open_unsafe_block(const FeatureLiteral& feature, TokenStream& out, const Context& context) {
    const bool at_literal = !context.unsafe_at_call_site;
    const Span span = at_literal ? feature.lit.span() : context.call_site;
    if (at_literal && feature.span_sites) feature.span_sites->push_back(static_cast<uint32_t>(out.size()));
    out.push_ident("unsafe", span);
    if (at_literal && feature.span_sites) feature.span_sites->push_back(static_cast<uint32_t>(out.size()));
    return out.open_group(Delimiter::Brace, span, span);
}

void close_unsafe_block(size_t brace, const FeatureLiteral& feature, TokenStream& out, const Context& context) {
    const bool at_literal = !context.unsafe_at_call_site;
    if (at_literal && feature.span_sites) feature.span_sites->push_back(static_cast<uint32_t>(out.size()));
    out.close_group(brace, at_literal ? feature.lit.span() : context.call_site);
}

}  // namespace

void process_function(const FeatureLiteral& feature, const ItemFn& function,
                      std::optional<ImplContext> impl_context, const Context& context, TokenStream& out) {
    const Signature& sig = function.sig;
    if (!sig.unsafety.empty()) {
        // Already unsafe: only the features are added. A `safe` marker,
        // which belongs in extern blocks only, is kept the same way so that
        // the compiler reports it instead of the rewriting dropping it.
        emit_target_feature(feature, out, context);
        print(function, out);
        return;
    }

    // The small token lists the templates take all go into one stream, as
    // ranges of it: one allocation instead of a stream for each. The
    // feature literal goes straight into `out`, where its place is known.
    TokenStream scratch;
    scratch.reserve(64 + 8 * function.sig.inputs.size(), 256);

    auto fail = [&](const Diagnostic& diagnostic) { append_compile_error(diagnostic, out); };
    if (Result<Unit> head = check_head(sig, context); !head) return fail(head.error());

    // Inner names come from the name without `r#`, so `fn r#match` gives
    // `_impl_match`, a valid identifier.
    std::optional<Cursor> name_token = first_printed(sig.ident);
    std::string_view name_text = name_token ? name_token->text() : std::string_view();
    Span name_span = name_token ? name_token->token().span : context.call_site;
    TokenRange inner_name =
        written(scratch, [&] { scratch.push_ident_joined("_impl_", name_text, "", name_span); });

    Result<Parameters> params = forward_parameters(sig, impl_context.has_value(), scratch, context);
    if (!params) return fail(params.error());
    Result<AttributeEffects> effects = attribute_pass(function.attrs, scratch, context);
    if (!effects) return fail(effects.error());

    TokenRange inline_attr = written(scratch, [&] {
        if (effects->inline_hint) quote(scratch, context, "#[inline]");
        for (const Attribute* attr : effects->inner) print_as_outer(*attr, scratch);
    });
    TokenRange declared = written(scratch, [&] { render_declared_params(sig.generics, scratch, context); });
    TokenRange turbofish = written(scratch, [&] { render_turbofish(sig.generics, scratch, context); });
    TokenRange where_clause = written(scratch, [&] { render_where_clause(sig.generics, scratch); });

    // Written in output order, straight into `out`: the body, the largest
    // part, is copied once. The outer function's `fn`, parameter
    // parentheses and body braces carry the user's spans, so that the
    // compiler's spans of the item and of its signature lie in the user's
    // code: lints that report at them (dead_code, missing_docs) treat the
    // outer function as the user's own instead of code of the macro's.
    quote(out, context, "#[inline(always)]");
    if (effects->test_gate && !impl_context) {
        quote(out, context, "#[cfg(target_feature = #feature)]", {{"feature", feature.lit.token, feature.sites}});
    }
    quote(out, context, "#attrs #vis #fn_kw #name #declared",
          {{"attrs", effects->retained},
           {"vis", function.vis},
           {"fn_kw", sig.fn_kw},
           {"name", sig.ident},
           {"declared", declared}});
    size_t paren = out.open_group(Delimiter::Parenthesis, sig.paren.span, sig.paren.whole_span);
    quote(out, context, "#(#outer),*", {{"outer", params->outer}});
    out.close_group(paren, sig.paren_close);
    quote(out, context, "#output #where", {{"output", sig.output}, {"where", where_clause}});
    const Token& brace = function.block.group[0];
    size_t body = out.open_group(Delimiter::Brace, brace.span, brace.whole_span);
    if (!impl_context) {
        emit_inner_function(feature, inline_attr, inner_name, declared, *params, sig.output,
                            where_clause, function.block, out, context);
        size_t block = open_unsafe_block(feature, out, context);
        quote(out, context, "#name #turbofish (#(#args),*)",
              {{"name", inner_name}, {"turbofish", turbofish}, {"args", params->call}});
        close_unsafe_block(block, feature, out, context);
    } else {
        TokenRange trait_name =
            written(scratch, [&] { scratch.push_ident_joined("__Impl_", name_text, "__", name_span); });
        TokenRange impl_declared =
            written(scratch, [&] { render_declared_params(impl_context->generics, scratch, context); });
        TokenRange impl_args =
            written(scratch, [&] { render_generic_args(impl_context->generics, scratch, context); });
        TokenRange impl_where = written(scratch, [&] { render_where_clause(impl_context->generics, scratch); });
        TokenRange self_ty = written(scratch, [&] { print(impl_context->self_ty, scratch); });
        quote(out, context,
              "#[allow(non_camel_case_types)] "
              "trait #trait_name #impl_declared #impl_where { "
              "    unsafe fn #name #declared (#(#outer),*) #output #where; "
              "} "
              "impl #impl_declared #trait_name #impl_args for #self_ty #impl_where",
              {{"trait_name", trait_name},
               {"impl_declared", impl_declared},
               {"impl_where", impl_where},
               {"name", inner_name},
               {"declared", declared},
               {"outer", params->outer},
               {"output", sig.output},
               {"where", where_clause},
               {"impl_args", impl_args},
               {"self_ty", self_ty}});
        // The impl's braces are the template's own, at the call site.
        size_t impl_body = out.open_group(Delimiter::Brace, context.call_site, context.call_site);
        emit_inner_function(feature, inline_attr, inner_name, declared, *params, sig.output,
                            where_clause, function.block, out, context);
        out.close_group(impl_body, context.call_site);
        size_t block = open_unsafe_block(feature, out, context);
        quote(out, context, "<Self as #trait_name #impl_args>::#name #turbofish (#(#args),*)",
              {{"trait_name", trait_name},
               {"name", inner_name},
               {"impl_args", impl_args},
               {"turbofish", turbofish},
               {"args", params->call}});
        close_unsafe_block(block, feature, out, context);
    }
    // The brace closes where the printed block closes.
    out.close_group(body, function.block.stmts.end_span(Span{}));
}

Result<Unit> check_rewritable(const ItemFn& function, bool has_impl_context, const Context& context) {
    const Signature& sig = function.sig;
    if (!sig.unsafety.empty()) return Unit{};
    if (Result<Unit> head = check_head(sig, context); !head) return head;
    // The same passes as the rewriting's, in its order, into a stream of
    // their own: the signature is small next to the body, which is not read.
    TokenStream scratch;
    Result<Parameters> params = forward_parameters(sig, has_impl_context, scratch, context);
    if (!params) return params.error();
    Result<AttributeEffects> effects = attribute_pass(function.attrs, scratch, context);
    if (!effects) return effects.error();
    return Unit{};
}

syntax::ItemFn method_as_function(syntax::ImplItemFn method) {
    return syntax::ItemFn{std::move(method.attrs), std::move(method.vis), std::move(method.sig),
                          std::move(method.block)};
}

}  // namespace tf
