/*
 * Settles the `cfg` and `cfg_attr` attributes of one list before macros are looked for. An
 * explicit stack hands attributes out in source order: a `cfg` that fails ends the run, a
 * `cfg_attr` pushes what it writes back onto the stack, and the rest go to the result. Written
 * attributes are built as tokens and parsed again, so they can themselves be `cfg` or `cfg_attr`.
 * Diagnostics and the new streams go into containers the caller owns, which outlive the
 * short-lived worker object.
 */
#include "configure.h"

#include <deque>
#include <utility>

#include "parse_stream/parse_stream.h"
#include "syntax/syntax.h"

namespace tf {

namespace {

// Paths such as `a::cfg` or `::cfg`, and names with arguments, do not match.
bool has_single_name(const syntax::Attribute& attr, const char* name) {
    return attr.path.segments.size() == 1 && !attr.path.leading_colon && !attr.is_unsafe &&
           attr.path.segments[0].name == name && !attr.path.segments[0].has_arguments;
}

// The bracket group's Open entry in the stream of the attribute's tokens.
size_t bracket_of(const syntax::Attribute& attr) {
    size_t open = attr.tokens.begin;
    // The bracket group is the last tree of the attribute, so the last position visited is its
    // Open entry: offset 1 in `#[...]`, 2 in `#![...]`.
    for (Cursor c = attr.tokens.cursor(); !c.eof(); c.bump()) open = c.pos;
    return open;
}

bool has_parenthesized_args(const syntax::Attribute& attr) {
    return attr.form == syntax::AttrForm::List && attr.args.token().kind == TokenKind::Open &&
           attr.args.token().delimiter == Delimiter::Parenthesis;
}

// `cfg_attr` results nest at most this deep (each level is copied once more).
constexpr int kMaxCfgAttrDepth = 64;

// `depth` counts the `cfg_attr` levels that led to the attribute, 0 for one written in the source.
struct Pending {
    syntax::Attribute attr;
    Span call_site;
    int depth = 0;
};

class Configurer {
public:
    Configurer(const Configuration& configuration, const Context& context, std::vector<Diagnostic>& errors,
               std::deque<TokenStream>& kept)
        : configuration_(configuration), context_(context), errors_(errors), kept_(kept) {}

    ConfiguredAttrs run(const syntax::Attributes& attrs) {
        ConfiguredAttrs out;
        // A stack, last attribute at the bottom, so that what a `cfg_attr`
        // writes is taken next, in its order.
        std::vector<Pending> stack;
        for (size_t i = attrs.size(); i-- > 0;) stack.push_back({attrs[i], attrs[i].tokens[0].span, 0});
        while (!stack.empty()) {
            // Moved out before the pop, because expand_cfg_attr pushes onto the same stack while
            // still reading this entry.
            Pending next = std::move(stack.back());
            stack.pop_back();
            if (is_cfg(next.attr)) {
                std::optional<bool> holds = cfg_holds(next.attr);
                // A malformed predicate counts as false. The attributes still on the stack are not
                // looked at, so errors in them go unreported.
                if (!holds || !*holds) {
                    out.active = false;
                    return out;
                }
                if (configuration_.strips_true_cfg) continue;
            } else if (is_cfg_attr(next.attr)) {
                // Unlike a `cfg`, a malformed `cfg_attr` leaves `active` alone: it adds an error
                // and writes nothing.
                expand_cfg_attr(next, stack);
                continue;
            }
            // Both lists grow together, so the same index fits both.
            out.attrs.push_back(std::move(next.attr));
            out.call_sites.push_back(next.call_site);
        }
        return out;
    }

private:
    std::optional<bool> cfg_holds(const syntax::Attribute& attr) {
        const TokenStream& t = *attr.tokens.stream;
        if (attr.form == syntax::AttrForm::List && attr.args.token().delimiter != Delimiter::Parenthesis)
            return fail(attr.args.token().span, "wrong meta list delimiters");
        if (!has_parenthesized_args(attr)) return fail(attr.tokens[0].span, "`cfg` is not followed by parentheses");
        size_t open = attr.args.pos;
        Result<bool> holds = evaluate_cfg(t, open + 1, t.close_of(open), t[open].span, configuration_);
        if (!holds) return fail(holds.error());
        return *holds;
    }

    // `cfg_attr(predicate, attr, ...)`: the attributes in its place when the
    // predicate holds, nothing when it does not.
    void expand_cfg_attr(const Pending& pending, std::vector<Pending>& stack) {
        const syntax::Attribute& attr = pending.attr;
        const TokenStream& t = *attr.tokens.stream;
        if (!has_parenthesized_args(attr) || attr.args.token().extent == 1) {
            fail(attr.tokens[0].span, "malformed `cfg_attr` attribute input");
            return;
        }
        // Depths 0 to 63 may expand; a `cfg_attr` found at depth 64 is reported instead.
        if (pending.depth >= kMaxCfgAttrDepth) {
            fail(attr.tokens[0].span, "`cfg_attr` nests too deeply");
            return;
        }
        size_t open = attr.args.pos;
        size_t close = t.close_of(open);
        std::vector<size_t> commas;
        // Stepping by whole trees skips commas inside groups: `all(a, b), x` yields one comma, not
        // two.
        for (size_t i = open + 1; i < close; i = t.tree_end(i))
            if (t[i].is_punct(',')) commas.push_back(i);
        if (commas.empty()) {
            fail(t[close].span, "expected `,`, found end of `cfg_attr` input");
            return;
        }
        // The predicate comes first, so attributes behind a false one are never parsed or
        // reported.
        Result<bool> holds = evaluate_cfg(t, open + 1, commas[0], t[open].span, configuration_);
        if (!holds) {
            fail(holds.error());
            return;
        }
        if (!*holds) return;
        // With the closing parenthesis as last bound, each neighbouring pair encloses one
        // attribute. For `(unix, a, b)` opening at 10, the bounds 12, 14 and 16 give [13, 14) and
        // [15, 16).
        commas.push_back(close);
        std::vector<Pending> written;
        for (size_t k = 0; k + 1 < commas.size(); ++k) {
            size_t begin = commas[k] + 1, end = commas[k + 1];
            if (begin == end) continue;  // a trailing comma
            std::optional<syntax::Attribute> made = make_attribute(attr, begin, end);
            // Nothing has reached the stack yet, so one bad attribute discards its siblings too.
            if (!made) return;
            written.push_back({std::move(*made), t[begin].span, pending.depth + 1});
        }
        // Pushed in reverse, which leaves the first one on top.
        for (size_t k = written.size(); k-- > 0;) stack.push_back(std::move(written[k]));
    }

    // tokens [begin, end) of `from` as an attribute of `from`'s style,
    // with its `#` and brackets.
    std::optional<syntax::Attribute> make_attribute(const syntax::Attribute& from, size_t begin, size_t end) {
        const TokenStream& t = *from.tokens.stream;
        size_t bracket = bracket_of(from);
        // Adding to the end of a deque does not move its elements, so attributes made earlier keep
        // valid streams.
        TokenStream& tokens = kept_.emplace_back();
        // Copies the `#`, or `#!` for an inner attribute; `#[cfg_attr(unix, inline)]` thus becomes
        // `#[inline]`.
        tokens.append(t, from.tokens.begin, bracket);
        size_t group = tokens.open_group(Delimiter::Bracket, t[bracket].span, t[bracket].whole_span);
        tokens.append(t, begin, end);
        tokens.close_group(group, t[t.close_of(bracket)].span);
        ParseStream in(tokens, context_);
        Result<syntax::Attributes> parsed = from.style == syntax::AttrStyle::Inner ? syntax::parse_inner_attrs(in)
                                                                                   : syntax::parse_outer_attrs(in);
        if (!parsed) {
            fail(parsed.error());
            return std::nullopt;
        }
        // The range must form exactly one attribute with a path, with no tokens left over.
        if (parsed->size() != 1 || !in.is_empty() || parsed->front().path.segments.empty()) {
            fail(t[begin].span, "expected identifier");
            return std::nullopt;
        }
        // It stands where the `cfg_attr` stood, inside as many fragment groups.
        parsed->front().fragment_depth = from.fragment_depth;
        return std::move(parsed->front());
    }

    // Returning nullopt lets callers with an optional result record the error and leave in one
    // statement.
    std::nullopt_t fail(Diagnostic diagnostic) {
        errors_.push_back(std::move(diagnostic));
        return std::nullopt;
    }
    std::nullopt_t fail(Span span, const char* message) { return fail(Diagnostic::at(span, message)); }

    const Configuration& configuration_;
    const Context& context_;
    std::vector<Diagnostic>& errors_;
    std::deque<TokenStream>& kept_;
};

}  // namespace

bool is_cfg(const syntax::Attribute& attr) { return has_single_name(attr, "cfg"); }
bool is_cfg_attr(const syntax::Attribute& attr) { return has_single_name(attr, "cfg_attr"); }

ConfiguredAttrs configure(const syntax::Attributes& attrs, const Configuration& configuration,
                          const Context& context, std::vector<Diagnostic>& errors, std::deque<TokenStream>& kept) {
    return Configurer(configuration, context, errors, kept).run(attrs);
}

}  // namespace tf
