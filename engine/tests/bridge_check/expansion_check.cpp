#include "bridge_check/expansion_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "abi/macros.h"
#include "abi/wire.h"
#include "bridge_simulator.h"
#include "context.h"
#include "syntax/syntax.h"
#include "syntax/path_eq.h"
#include "tokens/text_printer.h"

namespace tf::bridge_check {

namespace {

bool names_compile_error(const TokenStream& s, size_t from = 0) {
    for (size_t i = from; i < s.size(); ++i)
        if (s[i].kind == TokenKind::Ident && s.text(i) == "compile_error") return true;
    return false;
}

// Where the output goes on after the dispatcher's error for targets without
// the standard library (`#[cfg(target_os = "none")] ::core::compile_error!
// { ... }`), which stands before every dispatched module; 0 without it.
size_t after_target_guard(const TokenStream& s) {
    // `#`, the attribute's group, six tokens of path and `!`, the group.
    if (s.size() < 2 || s[1].kind != TokenKind::Open) return 0;
    const size_t body = s.close_of(1) + 1 + 7;
    if (body >= s.size() || s[body].kind != TokenKind::Open) return 0;
    if (to_text(s, 0, body) != "# [cfg (target_os = \"none\")] :: core :: compile_error !") return 0;
    return s.close_of(body) + 1;
}

bool is_plain_string_literal(const TokenStream& args) {
    const Token* literal = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        const Token& t = args[i];
        // Invisible groups are stepped over, so a literal that came through a macro fragment
        // counts like a bare one. A visible delimiter falls through to the next test and gives
        // false.
        if ((t.kind == TokenKind::Open || t.kind == TokenKind::Close) && t.delimiter == Delimiter::None) continue;
        if (literal != nullptr || t.kind != TokenKind::Literal) return false;
        literal = &t;
    }
    if (literal == nullptr) return false;
    const std::string_view text = args.text(*literal);
    // The literal's first and last characters stand in for its type: `b"x"` and `1` fail at the
    // opening, and `"x"u8` fails at the end because of its suffix.
    const bool opens = text[0] == '"' || text.substr(0, 2) == "r\"" || text.substr(0, 2) == "r#";
    const bool closes = text.back() == '"' || text.back() == '#';
    return opens && closes;
}

bool is_clean_function(const syntax::ItemFn& f) {
    const syntax::Signature& sig = f.sig;
    // An `unsafe` function is accepted at once, whatever its parameters, attributes and other
    // qualifiers are. Another token in this place makes the function not clean.
    if (!sig.unsafety.empty()) return sig.unsafety.text(0) == "unsafe";
    if (!sig.constness.empty() || !sig.asyncness.empty() || !sig.abi.empty() || !sig.variadic.empty()) return false;
    if (sig.ident.size() != 1 || sig.ident[0].kind != TokenKind::Ident || sig.ident[0].raw) return false;
    for (const syntax::FnArg& arg : sig.inputs) {
        const auto* typed = arg.arg.get_if<syntax::PatType>();
        // The pointer is null when the argument is not of the form `pattern: type`.
        if (typed == nullptr || !typed->attrs.empty()) return false;
        if (typed->pat.kind != syntax::Pat::Kind::Ident && typed->pat.kind != syntax::Pat::Kind::Wild) return false;
    }
    // `#[doc(hidden)]` fails here although its path is `doc`, because it is not of the name and
    // value form.
    for (const syntax::Attribute& attr : f.attrs)
        if (attr.style != syntax::AttrStyle::Outer || attr.form != syntax::AttrForm::NameValue ||
            !syntax::is_path_eq(attr.path, "doc"))
            return false;
    return true;
}

// A module with a body whose items are clean functions, clean modules or
// items that a module passes through (anything but an impl block). The
// recursion is bounded by the grammar's nesting bound.
bool is_clean_module(const syntax::ItemMod& m) {
    // `mod m;` has no items to judge, so it does not count as clean.
    if (!m.has_body || !m.unsafety.empty()) return false;
    for (const syntax::Item& item : m.items) {
        if (const auto* f = syntax::node_if<syntax::ItemFn>(&item)) {
            if (!is_clean_function(*f)) return false;
        } else if (const auto* inner = syntax::node_if<syntax::ItemMod>(&item)) {
            if (!is_clean_module(*inner)) return false;
        } else if (syntax::holds<syntax::ItemImpl>(item.node)) {
            return false;
        }
    }
    return true;
}

const Context kBridgeContext{Span{0}, nullptr};

// A call of an entry that the table does not name never gets here: the
// ABI refuses it first.
TokenStream run_directly(const MacroCall& call) {
    return macro_with_code(call.entry)->function(call.args, call.item, kBridgeContext);
}

// The first entry at which the stream the bridge rebuilt differs from what
// the engine gives on the same input handed over eagerly, or npos. A group
// counts by its delimiter and whole span: the compiler's Group has one span,
// from which its delimiters' spans follow.
size_t first_difference(const TokenStream& rebuilt, const TokenStream& direct) {
    const size_t n = std::min(rebuilt.size(), direct.size());
    for (size_t i = 0; i < n; ++i) {
        const Token& r = rebuilt[i];
        const Token& d = direct[i];
        if (r.kind != d.kind) return i;
        bool same = true;
        switch (r.kind) {
        case TokenKind::Ident:
            same = r.raw == d.raw && r.span == d.span && rebuilt.text(i) == direct.text(i);
            break;
        case TokenKind::Literal:
            same = r.span == d.span && rebuilt.text(i) == direct.text(i);
            break;
        case TokenKind::Punct:
            same = r.span == d.span && r.punct() == d.punct() && r.spacing == d.spacing;
            break;
        case TokenKind::Open:
            same = r.delimiter == d.delimiter && r.whole_span == d.whole_span;
            break;
        case TokenKind::Close:
            break;
        }
        if (!same) return i;
    }
    return rebuilt.size() == direct.size() ? std::string::npos : n;
}

std::string describe_entry(const TokenStream& s, size_t i) {
    if (i >= s.size()) return "the end";
    const Token& t = s[i];
    if (t.kind == TokenKind::Close) return "the end of a group";
    if (t.kind == TokenKind::Open) {
        // Indexed by the delimiter's numeric value, so the order must follow the enum `Delimiter`.
        static const char* const kNames[] = {"()", "[]", "{}", "invisible"};
        return std::string("a group ") + kNames[static_cast<int>(t.delimiter)] + " of whole span " +
               std::to_string(t.whole_span.id);
    }
    TokenStream one;
    one.append(s, i, i + 1);
    return "`" + to_text(one) + "` of span " + std::to_string(t.span.id);
}

}  // namespace

bool holds_no_macro_error(const MacroCall& call) {
    // The other two entries give false here, so `check_expansion` does not report a compile error
    // from them.
    if (call.entry != wire::ENTRY_UNSAFE_TARGET_FEATURE || !is_plain_string_literal(call.args)) return false;
    // Input that names `compile_error` itself may carry it into the output, where
    // `check_expansion` could not tell it from an error of the engine.
    if (names_compile_error(call.args) || names_compile_error(call.item)) return false;
    Result<syntax::Item> item = syntax::parse_single_item(call.item, kBridgeContext);
    if (!item) return false;
    if (const auto* function = syntax::node_if<syntax::ItemFn>(&item.value())) return is_clean_function(*function);
    if (const auto* module = syntax::node_if<syntax::ItemMod>(&item.value())) return is_clean_module(*module);
    return false;
}

std::string check_expansion(const MacroCall& call, Expected expected) {
    simulator::BridgeSimulator bridge(call.args, call.item);
    const simulator::BridgeSimulator::Call first = bridge.call(call.entry);
    if (first.status != 0) return "tf_abi_expand returned " + std::to_string(first.status);
    if (!bridge.refused_requests().empty())
        return "the engine asked the bridge for " + bridge.refused_requests().front();
    TokenStream output;
    std::string error;
    if (!bridge.rebuild(first.response, output, error)) return "invalid response: " + error;

    // What the engine meant to say: its output on the input without the
    // bridge. A handle that names the wrong tree, or a changed tree sent
    // back as the original, shows here.
    const TokenStream direct = run_directly(call);
    if (const size_t at = first_difference(output, direct); at != std::string::npos)
        return "the bridge rebuilt other tokens than the engine gives without it, at entry " + std::to_string(at) +
               ": " + describe_entry(output, at) + " instead of " + describe_entry(direct, at) +
               "; rebuilt: " + to_text(output) + "; engine: " + to_text(direct);

    simulator::BridgeSimulator again(call.args, call.item);
    const simulator::BridgeSimulator::Call second = again.call(call.entry);
    if (second.status != first.status || second.response != first.response)
        return "the same request gave a different response";

    const bool has_error = names_compile_error(output);
    if (expected == Expected::NoError && names_compile_error(output, after_target_guard(output)))
        return "input that the macros accept gave a compile error: " + to_text(output);
    if (!has_error && expected == Expected::AnError) return "input with a rejected item gave no compile error";
    if (has_error && holds_no_macro_error(call))
        return "input without a macro error gave a compile error: " + to_text(output);
    if (!has_error && syntax::parse_single_item(call.item, kBridgeContext).ok()) {
        Result<syntax::File> file = syntax::parse_file(output, kBridgeContext);
        if (!file) return "output does not parse back as items: " + file.error().message + ": " + to_text(output);
    }
    return "";
}

}  // namespace tf::bridge_check
