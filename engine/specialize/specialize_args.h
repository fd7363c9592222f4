// The arguments of #[unsafe_target_feature_specialize(...)]:
//
//   args        := (arg (',' arg)* ','?)?
//   arg         := "literal" | conditional '(' "literal" ',' predicate ')'
//
// The predicate is every token after the first comma inside the
// parentheses, kept unparsed.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "context.h"
#include "base/diagnostic.h"
#include "parse_stream/parse_stream.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

namespace kw {

// The custom keyword `conditional`; `r#conditional` is not it.
struct conditional {
    Span span;

    static constexpr std::string_view display = "`conditional`";
    static bool peek(const ParseStream& input);
    static Result<conditional> parse(ParseStream& input);
};

}  // namespace kw

struct Conditional {
    syntax::LitStr lit;
    TokenRange condition;  // possibly empty

    // The contents of the parentheses after `conditional`.
    static Result<Conditional> parse(ParseStream& contents);
};

class SpecializeArg {
public:
    explicit SpecializeArg(syntax::LitStr lit) : arg_(std::move(lit)) {}
    explicit SpecializeArg(Conditional conditional) : arg_(std::move(conditional)) {}

    static Result<SpecializeArg> parse(ParseStream& input);

    // The feature literal, for both forms.
    const syntax::LitStr& lit() const;
    // The predicate of a conditional argument; nullptr for a plain one.
    const TokenRange* condition() const;

private:
    syntax::OneOf<syntax::LitStr, Conditional> arg_;
};

struct SpecializeArgs {
    std::vector<SpecializeArg> args;

    // Always consumes the whole stream.
    static Result<SpecializeArgs> parse(ParseStream& input);
};

// The attribute's argument tokens as SpecializeArgs, which refer to `args`.
Result<SpecializeArgs> parse_specialize_args(const TokenStream& args, const Context& context);
Result<SpecializeArgs> parse_specialize_args(TokenStream&& args, const Context& context) = delete;

}  // namespace tf
