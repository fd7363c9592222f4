#include "syntax/quote.h"

#include <cassert>
#include <cstdio>
#include <optional>

namespace tf {

namespace {

bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_ident_continue(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

bool is_punct_char(char c) {
    switch (c) {
        case '+': case '-': case '*': case '/': case '%': case '^': case '!':
        case '&': case '|': case '=': case '<': case '>': case '@': case '.':
        case ',': case ';': case ':': case '#': case '$': case '?': case '~':
        case '\'':
            return true;
        default:
            return false;
    }
}

class Quoter {
public:
    Quoter(TokenStream& out, Span span, std::string_view tmpl,
           std::initializer_list<QuoteArg> args)
        : out_(out), span_(span), tmpl_(tmpl), args_(args) {}

    void run() {
        emit(0, tmpl_.size(), std::nullopt);
        assert(open_.empty() && "unbalanced template");
        // Leave the output balanced even for a broken template.
        while (!open_.empty()) close_top();
    }

private:
    // `#` that introduces an interpolation or a repetition, not a plain `#`.
    bool is_interpolation(size_t i) const {
        return tmpl_[i] == '#' && i + 1 < tmpl_.size() &&
               (is_ident_start(tmpl_[i + 1]) || tmpl_[i + 1] == '(');
    }

    // Template punctuation is joint when more punctuation follows at once.
    Spacing spacing_after(size_t i, size_t end) const {
        if (i + 1 >= end) return Spacing::Alone;
        if (tmpl_[i] == '\'' && is_ident_start(tmpl_[i + 1])) return Spacing::Joint;  // 'a
        // A lifetime is no operator: `&'a` leaves the `&` alone.
        char next = tmpl_[i + 1];
        return is_punct_char(next) && next != '\'' && !is_interpolation(i + 1) ? Spacing::Joint
                                                                                : Spacing::Alone;
    }

    const QuoteArg* find(std::string_view name) const {
        // The first characters tell most names apart without a call to memcmp.
        for (const QuoteArg& arg : args_) {
            std::string_view candidate = arg.name();
            if (candidate.size() == name.size() && candidate[0] == name[0] && candidate == name) return &arg;
        }
        assert(false && "template names an unbound variable");
        return nullptr;
    }

    size_t ident_end(size_t i) const {
        while (i < tmpl_.size() && is_ident_continue(tmpl_[i])) ++i;
        return i;
    }

    size_t string_end(size_t i) const {
        // i is at the opening quote.
        for (++i; i < tmpl_.size(); ++i) {
            if (tmpl_[i] == '\\') ++i;
            else if (tmpl_[i] == '"') return i + 1;
        }
        assert(false && "unterminated string in template");
        return tmpl_.size();
    }

    // Index of the `)` that closes the `(` at `i`.
    size_t paren_end(size_t i) const {
        size_t depth = 0;
        for (; i < tmpl_.size(); ++i) {
            char c = tmpl_[i];
            if (c == '"') { i = string_end(i) - 1; continue; }
            if (c == '(') ++depth;
            else if (c == ')' && --depth == 0) return i;
        }
        assert(false && "unbalanced repetition in template");
        return tmpl_.size();
    }

    void close_top() {
        out_.close_group(open_.back(), span_);
        open_.pop_back();
    }

    // The common length of the lists used in a repetition body.
    size_t repetitions(size_t begin, size_t end) const {
        std::optional<size_t> count;
        for (size_t i = begin; i < end; ++i) {
            if (tmpl_[i] == '"') { i = string_end(i) - 1; continue; }
            if (!is_interpolation(i) || tmpl_[i + 1] == '(') continue;
            size_t name_end = ident_end(i + 1);
            const QuoteArg* arg = find(tmpl_.substr(i + 1, name_end - i - 1));
            if (arg && arg->is_list()) {
                assert((!count || *count == arg->list_size()) && "repeated lists differ in length");
                if (!count || arg->list_size() < *count) count = arg->list_size();
            }
            i = name_end - 1;
        }
        assert(count && "repetition without a list");
        return count.value_or(0);
    }

    void emit(size_t begin, size_t end, std::optional<size_t> index) {
        size_t i = begin;
        while (i < end) {
            char c = tmpl_[i];
            if (c == ' ' || c == '\n' || c == '\t') {
                ++i;
            } else if (is_interpolation(i) && tmpl_[i + 1] == '(') {
                assert(!index && "nested repetition in template");
                size_t body_end = paren_end(i + 1);
                size_t next = body_end + 1;
                std::optional<char> separator;
                if (next < end && tmpl_[next] != '*') separator = tmpl_[next++];
                assert(next < end && tmpl_[next] == '*' && "repetition without `*`");
                size_t count = index ? 0 : repetitions(i + 2, body_end);
                for (size_t k = 0; k < count; ++k) {
                    if (k > 0 && separator) out_.push_punct(*separator, Spacing::Alone, span_);
                    emit(i + 2, body_end, k);
                }
                i = next + 1;
            } else if (is_interpolation(i)) {
                size_t name_end = ident_end(i + 1);
                if (const QuoteArg* arg = find(tmpl_.substr(i + 1, name_end - i - 1))) {
                    if (!arg->is_list()) {
                        append(out_, arg->tokens());
                    } else {
                        assert(index && "list interpolated outside a repetition");
                        if (index && *index < arg->list_size()) append(out_, arg->element(*index));
                    }
                }
                i = name_end;
            } else if (is_ident_start(c)) {
                size_t e = ident_end(i);
                out_.push_ident(tmpl_.substr(i, e - i), span_);
                i = e;
            } else if (c >= '0' && c <= '9') {
                size_t e = ident_end(i);
                out_.push_literal(tmpl_.substr(i, e - i), span_);
                i = e;
            } else if (c == '"') {
                size_t e = string_end(i);
                out_.push_literal(tmpl_.substr(i, e - i), span_);
                i = e;
            } else if (c == '(' || c == '[' || c == '{') {
                Delimiter d = c == '(' ? Delimiter::Parenthesis
                              : c == '[' ? Delimiter::Bracket : Delimiter::Brace;
                open_.push_back(out_.open_group(d, span_, span_));
                ++i;
            } else if (c == ')' || c == ']' || c == '}') {
                assert(!open_.empty() && "unbalanced template");
                if (!open_.empty()) close_top();
                ++i;
            } else {
                assert(is_punct_char(c) && "unexpected character in template");
                out_.push_punct(c, spacing_after(i, end), span_);
                ++i;
            }
        }
    }

    TokenStream& out_;
    Span span_;
    std::string_view tmpl_;
    std::initializer_list<QuoteArg> args_;
    std::vector<size_t> open_;
};

}  // namespace

void quote_spanned(TokenStream& out, Span span, std::string_view tmpl,
                   std::initializer_list<QuoteArg> args) {
    Quoter(out, span, tmpl, args).run();
}

TokenStream make_ident(std::string_view name, Span span) {
    TokenStream out;
    out.push_ident(name, span);
    return out;
}

std::string string_literal_text(std::string_view value) {
    std::string text;
    text.reserve(value.size() + 2);
    text += '"';
    for (char c : value) {
        switch (c) {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            case '\0': text += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    text += buf;
                } else {
                    text += c;  // UTF-8 passes through as written
                }
        }
    }
    text += '"';
    return text;
}

}  // namespace tf
