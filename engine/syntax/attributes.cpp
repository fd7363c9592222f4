// Attributes: `#[...]` and `#![...]` with the path and form of their meta,
// and printed back as written.
#include "syntax/attributes.h"

#include "syntax/grammar.h"

namespace tf::syntax::grammar {

namespace {

// `::`? ident (`::` ident)*: the path view of an attribute. Leaves `in`
// after it; false when no path starts here.
bool parse_plain_meta_path(ParseStream& in, Path& path) {
    if (peek_path_sep(in)) {
        path.leading_colon = true;
        in.bump();
        in.bump();
    }
    for (;;) {
        if (!in.peek_any_ident()) return !path.segments.empty();
        Path::Segment seg;
        seg.name = in.peek().raw ? "r#" + std::string(in.peek_text()) : std::string(in.peek_text());
        in.bump();
        if (peek_path_sep(in) && is_punct(in.peek_nth(2), '<')) {
            seg.has_arguments = true;
            path.segments.push_back(std::move(seg));
            return true;  // generic arguments on an attribute path: left as is
        }
        path.segments.push_back(std::move(seg));
        if (!peek_path_sep(in)) return true;
        in.bump();
        in.bump();
    }
}

// The same, also through the invisible group of a `$path:path` fragment.
bool parse_meta_path(ParseStream& in, Path& path) {
    if (!peek_invisible(in)) return parse_plain_meta_path(in, path);
    ParseStream inner = in.enter_group();
    while (peek_invisible(inner) && inner.peek_nth(1) == nullptr) inner = inner.enter_group();
    Path p;
    if (!parse_plain_meta_path(inner, p) || !inner.is_empty()) return false;
    path = std::move(p);
    in.bump();
    return true;
}

// Fills the meta view of `attr` from the bracket contents `in`.
void parse_meta(ParseStream in, Attribute& attr) {
    // `$m:meta`: the contents are one invisible group.
    while (peek_invisible(in) && in.peek_nth(1) == nullptr) in = in.enter_group();
    if (peek_keyword(in, "unsafe") && in.peek_nth(1) && in.peek_nth(1)->kind == TokenKind::Open &&
        in.peek_nth(1)->delimiter == Delimiter::Parenthesis && in.peek_nth(2) == nullptr) {
        in.bump();
        attr.is_unsafe = true;
        in = in.enter_group();
        while (peek_invisible(in) && in.peek_nth(1) == nullptr) in = in.enter_group();
    }
    Path path;
    if (!parse_meta_path(in, path)) return;
    attr.path = std::move(path);
    if (in.is_empty()) {
        attr.form = AttrForm::Path;
    } else if (in.peek().kind == TokenKind::Open && in.peek().delimiter != Delimiter::None) {
        attr.form = AttrForm::List;
        attr.args = in.cursor();
    } else if (in.peek_punct('=')) {
        attr.form = AttrForm::NameValue;
        attr.args = in.cursor();
        attr.args.bump();
    }
}

bool peek_attr(const ParseStream& in, AttrStyle style) {
    if (!in.peek_punct('#')) return false;
    if (style == AttrStyle::Inner) {
        const Token* bang = in.peek_nth(1);
        const Token* group = in.peek_nth(2);
        return is_punct(bang, '!') && group && group->kind == TokenKind::Open &&
               group->delimiter == Delimiter::Bracket;
    }
    const Token* group = in.peek_nth(1);
    return group && group->kind == TokenKind::Open && group->delimiter == Delimiter::Bracket;
}

}  // namespace

Result<Attributes> parse_attrs(ParseStream& in, AttrStyle style) {
    Attributes attrs;
    while (peek_attr(in, style)) {
        Attribute attr;
        attr.style = style;
        size_t begin = in.position();
        in.bump();
        if (style == AttrStyle::Inner) in.bump();
        ParseStream contents = in.enter_group();
        in.bump();
        attr.tokens = take_range(in, begin);
        parse_meta(contents, attr);
        // Items mostly carry one or two: room for both at once.
        if (attrs.empty()) attrs.reserve(2);
        attrs.push_back(std::move(attr));
    }
    return attrs;
}

Status skip_outer_attrs(ParseStream& in) {
    while (peek_attr(in, AttrStyle::Outer)) {
        in.bump();
        in.bump();
    }
    return Unit{};
}

}  // namespace tf::syntax::grammar

namespace tf::syntax {

namespace {

void print_style(const Attributes& attrs, AttrStyle style, TokenStream& out) {
    for (const Attribute& a : attrs) {
        if (a.style == style) print(a, out);
    }
}

}  // namespace

Result<Attributes> parse_inner_attrs(ParseStream& input) { return grammar::parse_attrs(input, AttrStyle::Inner); }

Result<Attributes> parse_outer_attrs(ParseStream& input) { return grammar::parse_attrs(input, AttrStyle::Outer); }

void print(const Attribute& attr, TokenStream& out) { append(out, attr.tokens); }

void print_attrs(const Attributes& attrs, TokenStream& out) {
    for (const Attribute& a : attrs) print(a, out);
}

void print_outer_attrs(const Attributes& attrs, TokenStream& out) { print_style(attrs, AttrStyle::Outer, out); }

void print_inner_attrs(const Attributes& attrs, TokenStream& out) { print_style(attrs, AttrStyle::Inner, out); }

}  // namespace tf::syntax
