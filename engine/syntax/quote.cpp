#include "syntax/quote.h"

#include <cassert>
#include <cstdio>
#include <optional>
#include <vector>

#include "tokens/punctuation.h"

namespace tf {

namespace {

bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_ident_continue(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

// One step of a compiled template. Texts and names are ranges of the
// template, which is a string literal of this code base and so outlives
// every call.
struct Op {
    enum class Kind : uint8_t { Ident, Literal, Punct, Open, Close, Arg, Repeat };
    Kind kind;
    char ch = 0;                       // Punct; Repeat: its separator, 0 for none
    Spacing spacing = Spacing::Alone;  // Punct
    Delimiter delimiter = Delimiter::None;  // Open
    uint32_t begin = 0, length = 0;    // text or name; Repeat: its body's ops
    // Arg: where the name was found among the last call's arguments, by the
    // address of the name's literal, so that the next call of the same
    // template usually finds it at once.
    mutable uint32_t arg_index = UINT32_MAX;
    mutable const char* arg_name = nullptr;
};

// A template turned into steps once, so that a call runs through them
// without reading the template's characters again.
class Compiler {
public:
    explicit Compiler(std::string_view tmpl) : tmpl_(tmpl) {}

    PodVector<Op> run() {
        compile(0, tmpl_.size(), false);
        return std::move(ops_);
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

    void push(Op::Kind kind, size_t begin, size_t end) {
        Op op{kind};
        op.begin = static_cast<uint32_t>(begin);
        op.length = static_cast<uint32_t>(end - begin);
        ops_.push_back(op);
    }

    void compile(size_t begin, size_t end, bool in_repetition) {
        size_t i = begin;
        while (i < end) {
            char c = tmpl_[i];
            if (c == ' ' || c == '\n' || c == '\t') {
                ++i;
            } else if (is_interpolation(i) && tmpl_[i + 1] == '(') {
                assert(!in_repetition && "nested repetition in template");
                size_t body_end = paren_end(i + 1);
                size_t next = body_end + 1;
                char separator = 0;
                if (next < end && tmpl_[next] != '*') separator = tmpl_[next++];
                assert(next < end && tmpl_[next] == '*' && "repetition without `*`");
                // The repetition's op, then its body; `begin` and `length`
                // are filled in once the body is compiled.
                size_t at = ops_.size();
                ops_.push_back(Op{Op::Kind::Repeat});
                ops_[at].ch = separator;
                if (!in_repetition) compile(i + 2, body_end, true);
                ops_[at].begin = static_cast<uint32_t>(at + 1);
                ops_[at].length = static_cast<uint32_t>(ops_.size() - at - 1);
                i = next + 1;
            } else if (is_interpolation(i)) {
                size_t name_end = ident_end(i + 1);
                push(Op::Kind::Arg, i + 1, name_end);
                i = name_end;
            } else if (is_ident_start(c)) {
                size_t e = ident_end(i);
                push(Op::Kind::Ident, i, e);
                i = e;
            } else if (c >= '0' && c <= '9') {
                size_t e = ident_end(i);
                push(Op::Kind::Literal, i, e);
                i = e;
            } else if (c == '"') {
                size_t e = string_end(i);
                push(Op::Kind::Literal, i, e);
                i = e;
            } else if (c == '(' || c == '[' || c == '{') {
                Op op{Op::Kind::Open};
                op.delimiter = c == '(' ? Delimiter::Parenthesis
                               : c == '[' ? Delimiter::Bracket : Delimiter::Brace;
                ops_.push_back(op);
                ++i;
            } else if (c == ')' || c == ']' || c == '}') {
                ops_.push_back(Op{Op::Kind::Close});
                ++i;
            } else {
                assert(is_punct_char(c) && "unexpected character in template");
                Op op{Op::Kind::Punct};
                op.ch = c;
                op.spacing = spacing_after(i, end);
                ops_.push_back(op);
                ++i;
            }
        }
    }

    std::string_view tmpl_;
    PodVector<Op> ops_;
};

// The compiled form of `tmpl`. Templates are string literals, so a
// template is known by where it lies and its length; debug builds check
// that the place still holds the same text. The code base has a few dozen
// templates, few enough to look up one by one; a table by address finds
// the usual one at the first try.
const PodVector<Op>& compiled(std::string_view tmpl) {
    struct Entry {
        const char* data;
        std::string text;
        PodVector<Op> ops;
    };
    thread_local std::vector<Entry> cache;
    thread_local uint32_t recent[64] = {};  // 1 + an index into `cache`, by address
    uint32_t& slot = recent[(reinterpret_cast<uintptr_t>(tmpl.data()) >> 3) % 64];
    if (slot != 0) {
        const Entry& entry = cache[slot - 1];
        if (entry.data == tmpl.data() && entry.text.size() == tmpl.size()) return entry.ops;
    }
    for (size_t i = 0; i < cache.size(); ++i) {
        const Entry& entry = cache[i];
        if (entry.data == tmpl.data() && entry.text.size() == tmpl.size()) {
            assert(entry.text == tmpl && "a template that is not a string literal");
            slot = static_cast<uint32_t>(i + 1);
            return entry.ops;
        }
    }
    cache.push_back(Entry{tmpl.data(), std::string(tmpl), Compiler(tmpl).run()});
    slot = static_cast<uint32_t>(cache.size());
    return cache.back().ops;
}

class Quoter {
public:
    Quoter(TokenStream& out, Span span, std::string_view tmpl,
           std::initializer_list<QuoteArg> args)
        : out_(out), span_(span), tmpl_(tmpl), args_(args), open_(open_groups()), base_(open_.size()) {}

    // An exception (a broken bridge answer) leaves nothing on the stack.
    ~Quoter() { open_.resize(base_); }
    Quoter(const Quoter&) = delete;
    Quoter& operator=(const Quoter&) = delete;

    void run() {
        const PodVector<Op>& ops = compiled(tmpl_);
        emit(ops.data(), ops.data() + ops.size(), std::nullopt);
        assert(open_.size() == base_ && "unbalanced template");
        // Leave the output balanced even for a broken template.
        while (open_.size() > base_) close_top();
    }

private:
    std::string_view text(const Op& op) const { return tmpl_.substr(op.begin, op.length); }

    // Argument names are string literals too: the same address and length
    // is the same name, which the last call of the template found where it
    // is most likely now.
    const QuoteArg* find(const Op& op) const {
        if (op.arg_index < args_.size()) {
            const QuoteArg& guess = args_.begin()[op.arg_index];
            if (guess.name().data() == op.arg_name && guess.name().size() == op.length) return &guess;
        }
        // The first characters tell most names apart without a call to memcmp.
        std::string_view name = text(op);
        for (size_t i = 0; i < args_.size(); ++i) {
            const QuoteArg& arg = args_.begin()[i];
            std::string_view candidate = arg.name();
            if (candidate.size() == name.size() && candidate[0] == name[0] && candidate == name) {
                op.arg_index = static_cast<uint32_t>(i);
                op.arg_name = candidate.data();
                return &arg;
            }
        }
        assert(false && "template names an unbound variable");
        return nullptr;
    }

    void close_top() {
        out_.close_group(open_.back(), span_);
        open_.pop_back();
    }

    // The common length of the lists used in a repetition body.
    size_t repetitions(const Op* begin, const Op* end) const {
        std::optional<size_t> count;
        for (const Op* op = begin; op != end; ++op) {
            if (op->kind != Op::Kind::Arg) continue;
            const QuoteArg* arg = find(*op);
            if (arg && arg->is_list()) {
                assert((!count || *count == arg->list_size()) && "repeated lists differ in length");
                if (!count || arg->list_size() < *count) count = arg->list_size();
            }
        }
        assert(count && "repetition without a list");
        return count.value_or(0);
    }

    void emit(const Op* begin, const Op* end, std::optional<size_t> index) {
        for (const Op* op = begin; op != end; ++op) {
            switch (op->kind) {
                case Op::Kind::Ident: out_.push_ident(text(*op), span_); break;
                case Op::Kind::Literal: out_.push_literal(text(*op), span_); break;
                case Op::Kind::Punct: out_.push_punct(op->ch, op->spacing, span_); break;
                case Op::Kind::Open: open_.push_back(out_.open_group(op->delimiter, span_, span_)); break;
                case Op::Kind::Close:
                    assert(open_.size() > base_ && "unbalanced template");
                    if (open_.size() > base_) close_top();
                    break;
                case Op::Kind::Arg:
                    if (const QuoteArg* arg = find(*op)) {
                        if (!arg->is_list()) {
                            if (arg->sites() != nullptr) arg->sites()->push_back(static_cast<uint32_t>(out_.size()));
                            append(out_, arg->tokens());
                        } else {
                            assert(index && "list interpolated outside a repetition");
                            if (index && *index < arg->list_size()) append(out_, arg->element(*index));
                        }
                    }
                    break;
                case Op::Kind::Repeat: {
                    const Op* body = begin + (op - begin) + 1;
                    const Op* body_end = body + op->length;
                    size_t count = repetitions(body, body_end);
                    for (size_t k = 0; k < count; ++k) {
                        if (k > 0 && op->ch != 0) out_.push_punct(op->ch, Spacing::Alone, span_);
                        emit(body, body_end, k);
                    }
                    op = body_end - 1;
                    break;
                }
            }
        }
    }

    TokenStream& out_;
    Span span_;
    std::string_view tmpl_;
    std::initializer_list<QuoteArg> args_;
    // The groups the template has open, by their Open entries, above
    // `base_` in a stack that every call of the thread shares: a quote
    // costs no allocation of its own.
    static PodVector<size_t>& open_groups() {
        thread_local PodVector<size_t> stack;
        return stack;
    }
    PodVector<size_t>& open_;
    size_t base_;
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

TokenStream doc_attribute(std::string_view text, const Context& context) {
    TokenStream lit, out;
    lit.push_literal(string_literal_text(text), context.call_site);
    quote(out, context, "#[doc = #lit]", {{"lit", lit}});
    return out;
}

}  // namespace tf
