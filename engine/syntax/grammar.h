// Shared pieces of the item grammar: token tests, the nesting bound, and
// the sub-grammars (attributes, visibility, paths, types, bounds, generics)
// that the item parser builds on. Internal to the syntax layer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parse_stream/parse_stream.h"
#include "syntax/ast.h"
#include "tokens/printed_tokens.h"

namespace tf::syntax::grammar {

// How deep the grammar nests: one level per item (a module, an item
// fragment), per type, per generic argument that is not a type of its own,
// and per generic parameter list. Types and bounds are walked with an
// explicit stack and items with small frames, so that the deepest input
// fits a 2 MiB stack in every build, sanitizers included.
inline constexpr int kMaxNesting = 1024;

// One pending step of a walk over types, paths, bounds and generics (see
// walk.h); `generics`, `param`, `field` and `mark` serve the steps that
// fill a parameter list.
struct WalkStep {
    enum Kind : uint8_t {
        Leave, Type, TypeTail, QualifiedAs, QualifiedRest, ForThen, TypePath, SegmentArgs,
        LaterSegments, AfterPathType, ReturnType, GenericArgs, GenericArg, GenericArgSep, Binding,
        ForLifetimes, Bounds, BoundsNext, BoundModifiers, FnPointer, ConstArg, GenericParams,
        GenericParam, ParamDefault, MarkerEnd, ParamSep,
    };
    enum class Field : uint8_t { Bounds, Default };
    Kind kind = Leave;
    Field field = Field::Bounds;
    bool const_param = false;
    uint32_t mark = 0;
    uint32_t param = 0;
    Generics* generics = nullptr;
};

// The steps of the walks of one parse. A push is one compare and one store:
// walks push and pop several steps per type, and std::vector's push_back
// costs a call and more.
class WalkSteps {
public:
    size_t size() const { return steps_.size(); }
    void push(const WalkStep& s) { steps_.push_back(s); }
    WalkStep pop() {
        WalkStep s = steps_.back();
        steps_.pop_back();
        return s;
    }
    void truncate(size_t size) { steps_.truncate(size); }

private:
    PodVector<WalkStep> steps_;
};

// The nesting depth of one parse, and the storage its walks share.
struct Depth {
    int level = 0;
    WalkSteps steps;
    Generics scratch;  // parameters of `for<..>`, which no node keeps
};

// Holds one level of nesting for its lifetime; `ok()` is false past the
// bound, and then `error()` says so at the offending token.
class NestingGuard {
public:
    NestingGuard(Depth& depth, const ParseStream& at) : depth_(depth), at_(at) { ++depth_.level; }
    ~NestingGuard() { --depth_.level; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool ok() const { return depth_.level <= kMaxNesting; }
    Diagnostic error() const { return error_at(at_); }
    static Diagnostic error_at(const ParseStream& at) { return at.error_here("nesting too deep"); }

private:
    Depth& depth_;
    const ParseStream& at_;
};

using Status = Result<Unit>;

// --- token tests ---------------------------------------------------------

// `ch` as joint punctuation directly followed by `next`.
bool peek_joint_pair(const ParseStream& in, char ch, char next);
bool peek_path_sep(const ParseStream& in);  // `::`

// A `:` that is not half of `::`; an `=` that is not half of `==` or `=>`.
bool peek_single_colon(const ParseStream& in);
bool peek_single_eq(const ParseStream& in);
// Inline, with the keyword's length known at the call: the grammar tries
// several keywords at almost every token.
// Keywords are a few characters long: a loop over them costs less than a
// call to compare them.
inline bool peek_keyword(const ParseStream& in, std::string_view kw, size_t n = 0) {
    const Token* t = n == 0 ? (in.is_empty() ? nullptr : &in.peek()) : in.peek_nth(n);
    if (!t || t->kind != TokenKind::Ident || t->raw || t->text_length != kw.size()) return false;
    const char* text = in.stream().text(*t).data();
    for (size_t i = 0; i < kw.size(); ++i) {
        if (text[i] != kw[i]) return false;
    }
    return true;
}
inline bool peek_invisible(const ParseStream& in) { return in.peek_group(Delimiter::None); }
// A lifetime `'a`, or an invisible group holding one (`$l:lifetime`).
bool peek_lifetime_like(const ParseStream& in);
// `_`, whichever way the lexer handed it over.
bool peek_underscore(const ParseStream& in);
// Consumes a lifetime (two tokens, or one invisible group).
void bump_lifetime(ParseStream& in);

// Whether `t` is the punctuation `ch` (false for no token).
bool is_punct(const Token* t, char ch);

// [begin, in.position()) of the underlying stream.
TokenRange take_range(const ParseStream& in, size_t begin);
// Consumes one tree and returns its range.
TokenRange take_token(ParseStream& in);

// --- sub-grammars ----------------------------------------------------------

// Attributes of one style (`#[...]` or `#![...]`), while present, with
// their meta views filled.
Result<Attributes> parse_attrs(ParseStream& in, AttrStyle style);
// Skips outer attributes without building nodes (parameters of generics).
Status skip_outer_attrs(ParseStream& in);

// Visibility, possibly empty. An invisible group counts when it holds
// nothing but a visibility.
Result<Visibility> parse_visibility(ParseStream& in);

// A path in type position: `::`? segment (`::` segment)*, with generic
// arguments, `::<>` and `Fn(A) -> B` sugar.
Status skip_type_path(ParseStream& in, Depth& depth);
Status skip_type(ParseStream& in, Depth& depth);
// `Bound + Bound + ...`, possibly empty.
Status skip_bounds(ParseStream& in, Depth& depth);
// `<` arguments `>`; `in` at the `<`.
Status skip_generic_args(ParseStream& in, Depth& depth);
// An ABI string after `extern`, possibly in an invisible group, if present.
void skip_abi(ParseStream& in);

Result<Type> parse_type(ParseStream& in, Depth& depth);
// `<...>` parameters, if present at `in` (else lt stays empty).
Status parse_generic_params(ParseStream& in, Depth& depth, Generics& generics);
// `where ...`, if present.
Status parse_where_clause(ParseStream& in, Depth& depth, Generics& generics);

}  // namespace tf::syntax::grammar
