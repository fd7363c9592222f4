#include "specialize/specialize_args.h"

#include <utility>

#include "syntax/syntax.h"

namespace tf {

namespace kw {

bool conditional::peek(const ParseStream& input) { return input.peek_ident("conditional"); }

Result<conditional> conditional::parse(ParseStream& input) {
    if (!peek(input)) return input.error_expected(display);
    conditional keyword{input.peek().span};
    input.bump();
    return keyword;
}

}  // namespace kw

// "literal" ',' predicate
Result<Conditional> Conditional::parse(ParseStream& contents) {
    Result<syntax::LitStr> lit = syntax::parse_lit_str(contents);
    if (!lit) return std::move(lit.error());
    // The one expectation that never takes the end-of-input prefix: a
    // missing comma is reported at the closing parenthesis as it stands.
    if (!contents.peek_punct(',')) return contents.error_expected_no_prefix("`,`");
    contents.bump();
    Cursor rest = contents.cursor();
    Conditional conditional{lit.take(), TokenRange{rest.stream, rest.pos, rest.end}};
    while (!contents.is_empty()) contents.bump();
    return conditional;
}

// "literal" | conditional '(' ... ')'
Result<SpecializeArg> SpecializeArg::parse(ParseStream& input) {
    // The one token decides; a bad argument is then always reported as a
    // missing string literal, never as a choice that names `conditional`.
    if (kw::conditional::peek(input)) {
        Result<kw::conditional> keyword = kw::conditional::parse(input);
        if (!keyword) return std::move(keyword.error());
        if (!input.peek_group(Delimiter::Parenthesis)) return input.error_expected("parentheses");
        ParseStream contents = input.enter_group();
        input.bump();
        Result<Conditional> conditional = Conditional::parse(contents);
        if (!conditional) return std::move(conditional.error());
        return SpecializeArg(conditional.take());
    }
    Result<syntax::LitStr> lit = syntax::parse_lit_str(input);
    if (!lit) return std::move(lit.error());
    return SpecializeArg(lit.take());
}

const syntax::LitStr& SpecializeArg::lit() const {
    if (const auto* conditional = arg_.get_if<Conditional>()) return conditional->lit;
    return arg_.get<syntax::LitStr>();
}

const TokenRange* SpecializeArg::condition() const {
    const auto* conditional = arg_.get_if<Conditional>();
    return conditional ? &conditional->condition : nullptr;
}

// (arg (',' arg)* ','?)?
Result<SpecializeArgs> SpecializeArgs::parse(ParseStream& input) {
    SpecializeArgs list;
    while (!input.is_empty()) {
        Result<SpecializeArg> arg = SpecializeArg::parse(input);
        if (!arg) return std::move(arg.error());
        list.args.push_back(arg.take());
        if (input.is_empty()) break;
        if (!input.peek_punct(',')) return input.error_expected("`,`");
        input.bump();
    }
    return list;
}

Result<SpecializeArgs> parse_specialize_args(const TokenStream& args, const Context& context) {
    ParseStream input(args, context);
    return SpecializeArgs::parse(input);
}

}  // namespace tf
