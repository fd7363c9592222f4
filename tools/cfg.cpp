/*
 * Evaluates the predicate inside a Rust `cfg` against a set of names and name/value pairs, and
 * parses single entries for changing that set. `evaluate_cfg` hands a token range to `Evaluator`,
 * whose `list` and `predicate` call each other, once a level of nesting, and look leaves up in the
 * `Configuration`. Malformed input comes back as a `Diagnostic` at the token concerned, and the
 * first one ends the evaluation.
 */
#include "cfg.h"

#include <vector>

#include "syntax/syntax.h"

namespace tf {

namespace {

// Bytes from 0x80 up pass without being decoded, so a non-ASCII name is accepted whatever its
// characters are.
bool is_identifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (unsigned char c : s)
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80))
            return false;
    return true;
}

bool is_punct(const Token& t, char c) {
    return t.is_punct(c);
}

// Predicates nest at most this deep; the evaluation recurses once a level.
constexpr int kMaxDepth = 128;

// Holds references only, so the tokens and the configuration must outlive it.
class Evaluator {
public:
    Evaluator(const TokenStream& tokens, const Configuration& configuration)
        : t_(tokens), configuration_(configuration) {}

    // The predicates of [begin, end), separated by commas, a trailing one allowed.
    Result<std::vector<bool>> list(size_t begin, size_t end, int depth) {
        std::vector<bool> values;
        size_t i = begin;
        while (i < end) {
            // `predicate` moves `i` past what it read, so `i` is now at a comma or at `end`. An
            // empty range skips the loop and gives an empty list, which the callers judge.
            Result<bool> value = predicate(i, end, depth);
            if (!value) return value.error();
            values.push_back(*value);
            if (i < end) {
                if (!is_punct(t_[i], ',')) return Diagnostic::at(t_[i].span, "expected `,`");
                ++i;
            }
        }
        return values;
    }

    // The index at which the predicate after `begin` starts, for reporting.
    size_t second_predicate(size_t begin, size_t end) const {
        // `tree_end` steps over a whole group, so the commas inside it don't count: for `all(a,
        // b), c` the result is the index of `c`.
        size_t i = begin;
        while (i < end && !is_punct(t_[i], ',')) i = t_.tree_end(i);
        return i + 1 < end ? i + 1 : begin;
    }

private:
    // predicate := NAME | NAME = "VALUE" | (all | any | not) ( list ) | true | false
    Result<bool> predicate(size_t& i, size_t end, int depth) {
        const Token& head = t_[i];
        // The outermost predicate has depth 0, so 128 levels pass and the next one is refused
        // before it recurses.
        if (depth >= kMaxDepth) return Diagnostic::at(head.span, "`cfg` predicate nests too deeply");
        if (head.kind == TokenKind::Literal)
            return Diagnostic::at(head.span, "`cfg` predicate key cannot be a literal");
        if (head.kind != TokenKind::Ident) return Diagnostic::at(head.span, "expected identifier");
        const std::string name(t_.text(i));
        ++i;
        if (i < end && is_punct(t_[i], ':'))
            return Diagnostic::at(head.span, "`cfg` predicate key must be an identifier");
        if (i < end && is_punct(t_[i], '=')) {
            ++i;
            // `end` may be the end of the stream, where there is no token to point at; the `=` is
            // reported then.
            if (i >= end)
                return Diagnostic::at(end < t_.size() ? t_[end].span : t_[i - 1].span, "expected string literal");
            const Token& literal = t_[i];
            if (literal.kind != TokenKind::Literal) return Diagnostic::at(literal.span, "expected string literal");
            std::optional<std::string> value = syntax::string_literal_value(t_.text(i));
            if (!value) return Diagnostic::at(literal.span, "literal in `cfg` predicate value must be a string");
            ++i;
            return configuration_.is_set(name, *value);
        }
        if (i < end && t_[i].kind == TokenKind::Open) {
            size_t open = i;
            i = t_.tree_end(open);
            if (t_[open].delimiter != Delimiter::Parenthesis)
                return Diagnostic::at(t_[open].span, "wrong meta list delimiters");
            // A raw identifier is never an operator, so with a group after it it is an invalid
            // predicate.
            bool is_list = !head.raw && (name == "all" || name == "any" || name == "not");
            if (!is_list) return Diagnostic::at(head.span, "invalid predicate `" + name + "`");
            // Every operand is evaluated before they are combined, so an error in a later one is
            // reported even where an earlier one settles the result.
            Result<std::vector<bool>> values = list(open + 1, t_.close_of(open), depth + 1);
            if (!values) return values.error();
            if (name == "not") {
                if (values->size() != 1) return Diagnostic::at(head.span, "expected 1 cfg-pattern");
                return !static_cast<bool>(values->front());
            }
            // `any` stops at the first true and `all` at the first false. With no operand to stop
            // at, `all()` is true and `any()` false.
            for (bool v : *values)
                if (v == (name == "any")) return v;
            return name == "all";
        }
        if (!head.raw && (name == "true" || name == "false")) return name == "true";
        return configuration_.is_set(name);
    }

    const TokenStream& t_;
    const Configuration& configuration_;
};

}  // namespace

std::optional<CfgEntry> parse_cfg_entry(std::string_view text) {
    // Splits at the first `=`, so `k="a=b"` gives the name `k` and the value `a=b`. Without `=`
    // the whole text is the name. Spaces around the name make it fail the check below.
    size_t eq = text.find('=');
    CfgEntry entry{std::string(text.substr(0, eq)), std::nullopt};
    if (!is_identifier(entry.name)) return std::nullopt;
    if (eq != std::string_view::npos) {
        entry.value = syntax::string_literal_value(text.substr(eq + 1));
        if (!entry.value) return std::nullopt;
    }
    return entry;
}

void Configuration::set(const CfgEntry& entry) {
    if (entry.value)
        pairs_.emplace(entry.name, *entry.value);
    else
        names_.insert(entry.name);
}

// Removes just the entry given: other values of the same name stay, and so does the bare name.
void Configuration::unset(const CfgEntry& entry) {
    if (entry.value)
        pairs_.erase({entry.name, *entry.value});
    else
        names_.erase(entry.name);
}

bool Configuration::is_set(std::string_view name) const { return names_.find(name) != names_.end(); }

// Pairs are kept apart from bare names, so setting `k="v"` doesn't make `k` alone true.
bool Configuration::is_set(std::string_view name, std::string_view value) const {
    return pairs_.count({std::string(name), std::string(value)}) > 0;
}

Result<bool> evaluate_cfg(const TokenStream& tokens, size_t begin, size_t end, Span missing_at,
                          const Configuration& configuration) {
    Evaluator evaluator(tokens, configuration);
    Result<std::vector<bool>> values = evaluator.list(begin, end, 0);
    if (!values) return values.error();
    if (values->empty()) return Diagnostic::at(missing_at, "`cfg` predicate is not specified");
    // `list` takes any number of predicates, so the limit of one is checked here, after all of
    // them have parsed.
    if (values->size() > 1)
        return Diagnostic::at(tokens[evaluator.second_predicate(begin, end)].span,
                              "multiple `cfg` predicates are specified");
    return static_cast<bool>(values->front());
}

}  // namespace tf
