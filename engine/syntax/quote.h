// Token streams from small Rust-looking templates.
//
//   quote(out, context, "fn #name #generics (#(#params),*) #body",
//         {{"name", name}, {"generics", generics}, {"params", params}, {"body", body}});
//
// Template syntax:
//   #name            inserts the tokens bound to `name`, deep, with their own
//                    spans (an empty stream inserts nothing)
//   #( ... ) sep *   repeats its body once per element of the lists bound to
//                    the names used inside it (all of equal length), with the
//                    optional single punctuation `sep` between repetitions
//   #[ and #!        a plain `#` (attributes are written as usual)
//   anything else    identifiers, punctuation, groups, string and number
//                    literals, each carrying the given span
//
// Punctuation immediately followed by more punctuation is joint, so `::` and
// `->` come out as the compiler's own lexer would produce them; whitespace or
// anything else makes it alone. The template tokenizer is our own and tiny:
// templates are fixed strings of this code base, so a malformed one is a bug
// of ours (asserted in debug builds), never a diagnostic.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "tokens/token_range.h"
#include "tokens/token_stream.h"

namespace tf {

// A name bound for one call; like the template, the name must be a string
// literal (the builder knows names by their address).
class QuoteArg {
public:
    QuoteArg(std::string_view name, const TokenStream& tokens)
        : name_(name), tokens_(TokenRange::all(tokens)) {}
    QuoteArg(std::string_view name, TokenRange tokens) : name_(name), tokens_(tokens) {}
    // The same, and where each insertion begins in the output is pushed
    // onto `sites` (if not null): a caller that copies the output can put
    // other tokens in those places without looking for them.
    QuoteArg(std::string_view name, TokenRange tokens, PodVector<uint32_t>* sites)
        : name_(name), tokens_(tokens), sites_(sites) {}
    QuoteArg(std::string_view name, const std::vector<TokenStream>& list)
        : name_(name), streams_(&list) {}
    QuoteArg(std::string_view name, const PodVector<TokenRange>& list)
        : name_(name), ranges_(&list) {}

    std::string_view name() const { return name_; }
    bool is_list() const { return streams_ != nullptr || ranges_ != nullptr; }
    TokenRange tokens() const { return tokens_; }
    PodVector<uint32_t>* sites() const { return sites_; }
    size_t list_size() const { return streams_ ? streams_->size() : ranges_ ? ranges_->size() : 0; }
    TokenRange element(size_t i) const {
        return streams_ ? TokenRange::all((*streams_)[i]) : (*ranges_)[i];
    }

private:
    std::string_view name_;
    TokenRange tokens_;
    const std::vector<TokenStream>* streams_ = nullptr;
    const PodVector<TokenRange>* ranges_ = nullptr;
    PodVector<uint32_t>* sites_ = nullptr;
};

// Appends the template to `out`; its own tokens carry `span`. `tmpl` must
// be a string literal: it is compiled on first use and known by its address.
void quote_spanned(TokenStream& out, Span span, std::string_view tmpl,
                   std::initializer_list<QuoteArg> args = {});

// Template tokens carry the call-site span.
inline void quote(TokenStream& out, const Context& context, std::string_view tmpl,
                  std::initializer_list<QuoteArg> args = {}) {
    quote_spanned(out, context.call_site, tmpl, args);
}

// A stream holding one identifier (plain, not raw).
TokenStream make_ident(std::string_view name, Span span);

// The source text of a string literal whose value is `value`: quotes around
// it, `"` and `\` escaped, control characters as escapes.
std::string string_literal_text(std::string_view value);

// `#[doc = "TEXT"]`, all at the call site: documentation that an expansion
// writes of its own.
TokenStream doc_attribute(std::string_view text, const Context& context);

}  // namespace tf
