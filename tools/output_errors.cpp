/*
 * Walks a macro's output token by token and turns each `::core::compile_error!{"..."}` it finds
 * into a diagnostic placed at the invocation's first token. Where an item may start, its outer
 * attributes are parsed first, and if the configuration makes it inactive the walk jumps past the
 * whole item, so that errors inside it go unreported. Evaluating those attributes works on the
 * same error list.
 */
#include "output_errors.h"

#include <deque>

#include <optional>
#include <string>
#include <string_view>

#include "configure.h"
#include "parse_stream/parse_stream.h"
#include "syntax/syntax.h"

namespace tf {

namespace {

bool is_punct(const Token& t, char c) { return t.is_punct(c); }

// `::core::compile_error!{"message"}` at `i`: its message.
std::optional<std::string> compile_error_at(const TokenStream& out, size_t i) {
    // The pattern spans ten tokens, `i` to `i + 9`, with the message as the ninth.
    if (i + 9 >= out.size()) return std::nullopt;
    auto ident = [&](size_t k, std::string_view name) {
        return out[k].kind == TokenKind::Ident && !out[k].raw && out.text(k) == name;
    };
    if (!(is_punct(out[i], ':') && is_punct(out[i + 1], ':') && ident(i + 2, "core") && is_punct(out[i + 3], ':') &&
          is_punct(out[i + 4], ':') && ident(i + 5, "compile_error") && is_punct(out[i + 6], '!') &&
          out[i + 7].kind == TokenKind::Open && out[i + 7].delimiter == Delimiter::Brace &&
          out[i + 8].kind == TokenKind::Literal && out[i + 9].kind == TokenKind::Close))
        return std::nullopt;
    // A literal without a string value is reported by its own spelling.
    std::optional<std::string> message = syntax::string_literal_value(out.text(i + 8));
    return message ? *message : std::string(out.text(i + 8));
}

bool has_cfg(const syntax::Attributes& attrs) {
    for (const syntax::Attribute& a : attrs)
        if (is_cfg(a) || is_cfg_attr(a)) return true;
    return false;
}

}  // namespace

void collect_output_errors(const TokenStream& out, const Configuration& configuration, const Context& context,
                           std::vector<Diagnostic>& errors) {
    // A flat walk with a stack of open groups; at the start of each item
    // (at the top, or directly in braces) attributes are looked at, and an
    // item under a false `cfg` is stepped over whole.
    std::vector<size_t> opens;
    auto in_braces = [&] { return opens.empty() || out[opens.back()].delimiter == Delimiter::Brace; };
    bool item_start = true;
    size_t i = 0;
    while (i < out.size()) {
        const Token& t = out[i];
        if (item_start && is_punct(t, '#') && in_braces()) {
            // Keeps the parser from reading past the close of the enclosing group.
            size_t end = opens.empty() ? out.size() : out.close_of(opens.back());
            Cursor rest{&out, static_cast<uint32_t>(i), static_cast<uint32_t>(end)};
            ParseStream probe(rest, context);
            Result<syntax::Attributes> attrs = syntax::parse_outer_attrs(probe);
            std::deque<TokenStream> written;
            if (attrs && has_cfg(*attrs) && !configure(*attrs, configuration, context, errors, written).active) {
                ParseStream input(rest, context);
                // An item that doesn't parse isn't skipped; the walk goes on through its tokens.
                if (Result<syntax::Item> item = syntax::parse_item(input)) {
                    i = input.position();
                    // `item_start` is still true here, so the next item's attributes are looked at
                    // too.
                    continue;
                }
            }
        }
        // Tried at every token reached, not just at item starts, since the invocation may stand
        // inside an expression.
        if (std::optional<std::string> message = compile_error_at(out, i))
            errors.push_back(Diagnostic::at(t.span, std::move(*message)));
        if (t.kind == TokenKind::Open) {
            opens.push_back(i);
            item_start = in_braces();
        } else if (t.kind == TokenKind::Close) {
            if (!opens.empty()) opens.pop_back();
            // A close directly in braces may end an item, such as a function with its body.
            item_start = in_braces();
        } else {
            item_start = is_punct(t, ';') && in_braces();
        }
        ++i;
    }
}

}  // namespace tf
