#include "dispatch/dispatchable.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/messages.h"
#include "dispatch/printed_tokens.h"
#include "function/process_function.h"
#include "specialize/selection.h"
#include "syntax/path_eq.h"

namespace tf {

namespace {

using dispatch::is_word;
using dispatch::printed;

// Inherited visibility, `pub(self)` and `pub(in self)` are private.
bool is_private(const syntax::Visibility& vis) {
    PodVector<Cursor> tokens = printed(vis);
    if (tokens.empty()) return true;
    if (tokens.size() != 2 || tokens[1].token().kind != TokenKind::Open) return false;
    PodVector<Cursor> inside = printed(dispatch::contents(tokens[1]));
    if (inside.size() == 1) return is_word(inside[0], "self");
    return inside.size() == 2 && is_word(inside[0], "in") && is_word(inside[1], "self");
}

bool is_test_function(const syntax::ItemFn& function) {
    for (const syntax::Attribute& attr : function.attrs)
        if (attr.form == syntax::AttrForm::Path && syntax::is_path_eq(attr.path, "test")) return true;
    return false;
}

bool is_marked(const syntax::ItemFn& function) {
    for (const syntax::Attribute& attr : function.attrs)
        if (is_selection_attribute(attr)) return true;
    return false;
}

// Whether any token of the range, at any depth, is the keyword `impl`.
bool mentions_impl(TokenRange range) {
    PrintedTokens walk(range.cursor(), Depth::Deep);
    Cursor c;
    while (walk.next(c))
        if (is_word(c, "impl")) return true;
    return false;
}

// The last tokens of a level before its current one: all that the test of
// a name looks back at.
struct Before {
    Cursor last[4];  // the newest last
    size_t count = 0;

    void push(const Cursor& c) {
        last[0] = last[1];
        last[1] = last[2];
        last[2] = last[3];
        last[3] = c;
        ++count;
    }
    // The token `back` places before the current one (1: the one just before).
    const Cursor* at(size_t back) const { return count >= back ? &last[4 - back] : nullptr; }
};

// Whether the identifier `here`, after the tokens `seen` of its level and
// before `next`, names one of `defined` (see defined_name_in).
bool refers_to_defined(const Cursor& here, const Cursor& next, const Before& seen,
                       const NameSet& defined, const NameSet& generic_names) {
    if (here.token().kind != TokenKind::Ident) return false;
    std::string_view name = here.text();
    if (!defined.contains(name) || generic_names.contains(name)) return false;
    auto punct_at = [&](size_t back, char ch) {
        const Cursor* at = seen.at(back);
        return at != nullptr && at->token().is_punct(ch);
    };
    if (punct_at(1, '\'')) return false;
    if (punct_at(1, ':') && punct_at(2, ':')) {
        // `a::Name` is another module's item, `self::Name` this one's.
        const Cursor* before = seen.at(3);
        return before != nullptr && is_word(*before, "self") && !punct_at(4, ':');
    }
    return next.eof() || !next.token().is_punct('=') || next.token().spacing != Spacing::Alone;
}

// The first identifier of the range that refers to one of `defined`: the
// first segment of a path, or the one after a leading `self::`. Identifiers
// after another segment's `::`, lifetimes, associated-type names of a
// binding (`Item = u32`) and the function's own generic parameters are other
// names.
std::optional<std::string_view> defined_name_in(TokenRange range, const NameSet& defined,
                                                const NameSet& generic_names) {
    struct Level {
        Cursor c;
        Before seen;
    };
    PodVector<Level> stack{Level{range.cursor(), {}}};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.c.eof()) {
            stack.pop_back();
            continue;
        }
        Cursor here = level.c;
        level.c.bump();
        if (refers_to_defined(here, level.c, level.seen, defined, generic_names)) return here.text();
        level.seen.push(here);
        // The push may move `level`; nothing of it is used after.
        if (here.token().kind == TokenKind::Open) stack.push_back(Level{here.inside(), {}});
    }
    return std::nullopt;
}

}  // namespace

bool offered(const syntax::ItemFn& function) { return !is_private(function.vis) && !is_test_function(function); }

Span name_span(const syntax::ItemFn& function, const Context& context) {
    return dispatch::first_printed_span(function.sig.ident, context);
}

Result<Dispatch> dispatchable(const syntax::ItemFn& function, const NameSet& defined, const NameSet& reported,
                              const Context& context) {
    if (!offered(function)) return Dispatch::Skip;
    const syntax::Signature& sig = function.sig;
    PodVector<Cursor> name_tokens = printed(sig.ident);
    std::string name = name_tokens.empty() ? std::string() : std::string(name_tokens[0].text());
    Span at = name_span(function, context);
    auto refuse = [&](const std::string& why) {
        return Diagnostic::at(at, messages::undispatchable(name, why));
    };
    if (is_marked(function)) {
        return refuse(messages::marked_function_reason());
    }
    // The copies' own diagnostic stands in each copy in the function's
    // place; the dispatcher adds none for what they say.
    const bool copies_reject = !check_rewritable(function, false, context);
    if (!copies_reject) {
        // Only unsafe functions, which the copies take as written, get here.
        if (!sig.constness.empty()) return refuse(messages::const_function_reason());
        if (!sig.asyncness.empty()) {
            return refuse(messages::async_function_reason());
        }
        if (!sig.variadic.empty()) return refuse(messages::variadic_function_reason());
    }
    if (mentions_impl(sig.output)) {
        return refuse(messages::impl_trait_return_reason());
    }

    NameSet generic_names;
    for (const syntax::GenericParam& param : sig.generics.params) {
        PodVector<Cursor> tokens = printed(param.name);
        if (!tokens.empty()) generic_names.insert(tokens.back().text());
    }
    PodVector<TokenRange> parts;
    for (const syntax::GenericParam& param : sig.generics.params) {
        parts.push_back(param.bounds);
        parts.push_back(param.default_value);
    }
    for (const syntax::FnArg& arg : sig.inputs) {
        if (const auto* typed = arg.arg.get_if<syntax::PatType>()) {
            parts.push_back(typed->ty.tokens);
        } else if (const auto& receiver = arg.arg.get<syntax::Receiver>(); receiver.ty) {
            parts.push_back(receiver.ty->tokens);
        }
    }
    parts.push_back(sig.output);
    if (sig.generics.where_clause) parts.push_back(sig.generics.where_clause->predicates);
    // In the dispatcher's module the name is its own type's, in the copies
    // whatever the module makes of it.
    NameSet own_type;
    own_type.insert(kChoiceType);
    for (TokenRange part : parts) {
        if (!defined_name_in(part, own_type, generic_names)) continue;
        if (reported.contains(kChoiceType)) return Dispatch::Skip;
        return refuse(messages::names_choice_type_reason(kChoiceType));
    }
    for (TokenRange part : parts) {
        if (std::optional<std::string_view> found = defined_name_in(part, defined, generic_names)) {
            if (reported.contains(*found)) return Dispatch::Skip;
            return refuse(messages::names_copy_definition_reason(*found));
        }
    }
    return copies_reject ? Dispatch::FallbackOnly : Dispatch::Dispatch;
}

}  // namespace tf
