// The expansion mode of tf-expand: each annotated item goes through the same
// entry points the compiler calls, with the same two streams.
#include "expand.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "context.h"
#include "entry/entry.h"
#include "lexer/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "tokens/source_map.h"
#include "tokens/token_stream.h"
#include "layout.h"
#include "rustfmt.h"

namespace tf {

namespace {

enum class Macro { None, TargetFeature, Specialize };

// The macro an attribute invokes, by the last segment of its path, as the
// compiler resolves `unsafe_target_feature::unsafe_target_feature` too.
Macro macro_of(const syntax::Attribute& attr) {
    if (attr.style != syntax::AttrStyle::Outer || attr.is_unsafe || attr.path.segments.empty() ||
        attr.form == syntax::AttrForm::NameValue)
        return Macro::None;
    for (const auto& segment : attr.path.segments)
        if (segment.has_arguments) return Macro::None;
    const std::string& name = attr.path.segments.back().name;
    if (name == "unsafe_target_feature") return Macro::TargetFeature;
    if (name == "unsafe_target_feature_specialize") return Macro::Specialize;
    return Macro::None;
}

// Index of the first attribute that invokes one of the two macros.
std::optional<size_t> first_macro(const syntax::Attributes& attrs) {
    for (size_t i = 0; i < attrs.size(); ++i)
        if (macro_of(attrs[i]) != Macro::None) return i;
    return std::nullopt;
}

bool mentions_macro(const TokenStream& stream) {
    for (size_t i = 0; i < stream.size(); ++i) {
        if (stream[i].kind != TokenKind::Ident) continue;
        std::string_view name = stream.text(i);
        if (name == "unsafe_target_feature" || name == "unsafe_target_feature_specialize")
            return true;
    }
    return false;
}

// Modules nest this deep at most before the tool gives up on a subtree;
// an expansion's output is expanded again at most this many times.
constexpr int kMaxDepth = 256;

struct Expander {
    SourceMap& source_map;
    std::vector<std::pair<Span, std::string>> errors;

    void error(Span span, std::string message) { errors.emplace_back(span, std::move(message)); }

    // Records the compile-error invocations of an expansion's output.
    void collect_errors(const TokenStream& out) {
        for (size_t i = 0; i + 9 < out.size(); ++i) {
            auto punct = [&](size_t k, char c) {
                return out[k].kind == TokenKind::Punct && static_cast<char>(out[k].text_offset) == c;
            };
            auto ident = [&](size_t k, std::string_view name) {
                return out[k].kind == TokenKind::Ident && !out[k].raw && out.text(k) == name;
            };
            if (!(punct(i, ':') && punct(i + 1, ':') && ident(i + 2, "core") && punct(i + 3, ':') &&
                  punct(i + 4, ':') && ident(i + 5, "compile_error") && punct(i + 6, '!') &&
                  out[i + 7].kind == TokenKind::Open && out[i + 7].delimiter == Delimiter::Brace &&
                  out[i + 8].kind == TokenKind::Literal && out[i + 9].kind == TokenKind::Close))
                continue;
            std::optional<std::string> message = syntax::string_literal_value(out.text(i + 8));
            error(out[i].span, message ? *message : std::string(out.text(i + 8)));
        }
    }

    // One macro call, exactly as the compiler makes it: the attribute taken
    // off, the rest of the item as input, the `#` as call site.
    TokenStream invoke(const syntax::Attribute& attr, const TokenStream& item) {
        TokenStream args;
        if (attr.form == syntax::AttrForm::List && attr.args_index < attr.tokens.size() &&
            attr.tokens[attr.args_index].kind == TokenKind::Open) {
            size_t open = attr.args_index;
            args.append(attr.tokens, open + 1, attr.tokens.close_of(open));
        }
        Context context{attr.tokens[0].span, &source_map};
        TokenStream out = macro_of(attr) == Macro::TargetFeature
                              ? unsafe_target_feature(args, item, context)
                              : unsafe_target_feature_specialize(args, item, context);
        collect_errors(out);
        return out;
    }

    // The compiler expands macro attributes left in an expansion's output
    // in turn (an `unsafe fn` keeps the attributes after the first one).
    TokenStream expand_output(TokenStream out, int depth) {
        if (depth >= kMaxDepth || !mentions_macro(out)) return out;
        Context context{Span{}, &source_map};
        Result<syntax::File> file = syntax::parse_file(out, context);
        if (!file) return out;
        TokenStream expanded;
        for (syntax::Item& item : file->items) expanded.append(expand(std::move(item), depth + 1));
        return expanded;
    }

    TokenStream expand(syntax::Item item, int depth) {
        if (syntax::Attributes* attrs = syntax::attrs_of(item)) {
            if (std::optional<size_t> index = first_macro(*attrs)) {
                syntax::Attribute attr = std::move((*attrs)[*index]);
                attrs->erase(attrs->begin() + static_cast<std::ptrdiff_t>(*index));
                return expand_output(invoke(attr, syntax::to_tokens(item)), depth);
            }
        }
        if (auto* raw = std::get_if<syntax::RawItem>(&item.node)) {
            if (std::optional<TokenStream> out = expand_raw(raw->tokens, depth)) return std::move(*out);
        }
        if (depth >= kMaxDepth) return syntax::to_tokens(item);
        if (auto* function = std::get_if<syntax::ItemFn>(&item.node)) {
            expand_body(function->block, depth);
            return syntax::to_tokens(item);
        }
        if (auto* other = std::get_if<syntax::ItemOther>(&item.node);
            other && other->kind == syntax::ItemKind::Trait) {
            expand_trait_body(other->rest, depth);
            return syntax::to_tokens(item);
        }
        if (auto* module = std::get_if<syntax::ItemMod>(&item.node)) {
            for (syntax::Item& nested : module->items)
                nested = syntax::Item{syntax::RawItem{expand(std::move(nested), depth + 1)}, {}};
            return syntax::to_tokens(*module);
        }
        if (auto* impl_block = std::get_if<syntax::ItemImpl>(&item.node)) {
            for (syntax::ImplItem& member : impl_block->items) expand_member(member, depth);
            return syntax::to_tokens(*impl_block);
        }
        return syntax::to_tokens(item);
    }

    // Syntax kept as raw tokens (such as `fn f();`) still starts with its
    // outer attributes, and the compiler invokes a macro among them.
    std::optional<TokenStream> expand_raw(const TokenStream& tokens, int depth) {
        if (!mentions_macro(tokens)) return std::nullopt;
        Context context{Span{}, &source_map};
        ParseStream in(tokens, context);
        Result<syntax::Attributes> attrs = syntax::parse_outer_attrs(in);
        if (!attrs) return std::nullopt;
        std::optional<size_t> index = first_macro(*attrs);
        if (!index) return std::nullopt;
        syntax::Attribute attr = std::move((*attrs)[*index]);
        attrs->erase(attrs->begin() + static_cast<std::ptrdiff_t>(*index));
        TokenStream item;
        syntax::print_attrs(*attrs, item);
        item.append(tokens, in.position(), tokens.size());
        return expand_output(invoke(attr, item), depth);
    }

    // A trait's annotated members: the macro sees each alone, as in an impl
    // block. A body that does not parse as items is left as written.
    void expand_trait_body(TokenStream& rest, int depth) {
        if (rest.empty() || !mentions_macro(rest)) return;
        size_t open = 0;
        for (size_t i = 0; i < rest.size(); i = rest.tree_end(i)) open = i;
        if (rest[open].kind != TokenKind::Open || rest[open].delimiter != Delimiter::Brace) return;
        size_t close = rest.close_of(open);
        Context context{Span{}, &source_map};
        ParseStream body(Cursor{&rest, static_cast<uint32_t>(open + 1), static_cast<uint32_t>(close)},
                         context);
        Result<syntax::Attributes> inner = syntax::parse_inner_attrs(body);
        if (!inner) return;
        std::vector<syntax::Item> members;
        while (!body.is_empty()) {
            Result<syntax::Item> member = syntax::parse_item(body);
            if (!member) return;
            members.push_back(member.take());
        }
        TokenStream out;
        out.append(rest, 0, open);
        size_t group = out.open_group(Delimiter::Brace, rest[open].span, rest[open].whole_span);
        syntax::print_inner_attrs(*inner, out);
        for (syntax::Item& member : members) out.append(expand(std::move(member), depth + 1));
        out.close_group(group, rest[close].span);
        rest = std::move(out);
    }

    // An annotated member of a plain impl block: the macro sees it alone.
    void expand_member(syntax::ImplItem& member, int depth) {
        if (auto* raw = std::get_if<syntax::RawItem>(&member)) {
            if (std::optional<TokenStream> out = expand_raw(raw->tokens, depth))
                raw->tokens = std::move(*out);
            return;
        }
        syntax::Attributes* attrs = nullptr;
        if (auto* method = std::get_if<syntax::ImplItemFn>(&member)) attrs = &method->attrs;
        if (auto* other = std::get_if<syntax::ImplItemOther>(&member)) attrs = &other->attrs;
        if (attrs == nullptr) return;
        std::optional<size_t> index = first_macro(*attrs);
        if (!index) {
            if (auto* method = std::get_if<syntax::ImplItemFn>(&member); method && depth < kMaxDepth)
                expand_body(method->block, depth);
            return;
        }
        syntax::Attribute attr = std::move((*attrs)[*index]);
        attrs->erase(attrs->begin() + static_cast<std::ptrdiff_t>(*index));
        TokenStream out = expand_output(invoke(attr, syntax::to_tokens(member)), depth);
        member = syntax::RawItem{std::move(out)};
    }

    // Annotated items among the statements of a function body, in blocks at
    // any depth: the compiler expands them too. The body is walked flat,
    // with an explicit stack of groups; only a statement that starts with
    // a macro attribute and parses as an item is taken as one.
    void expand_body(syntax::Block& block, int depth) {
        const TokenStream& group = block.group;
        if (!mentions_macro(group)) return;
        Context context{Span{}, &source_map};
        TokenStream out;
        struct Open {
            size_t in_out;   // the Open entry in `out`
            size_t in_body;  // the Open entry in `group`
        };
        std::vector<Open> opens;
        bool statement_start = false;
        auto in_braces = [&] {
            return !opens.empty() && group[opens.back().in_body].delimiter == Delimiter::Brace;
        };
        size_t i = 0;
        while (i < group.size()) {
            const Token& t = group[i];
            if (t.kind == TokenKind::Open) {
                opens.push_back({out.open_group(t.delimiter, t.span, t.whole_span), i});
                statement_start = in_braces();
                ++i;
                continue;
            }
            if (t.kind == TokenKind::Close) {
                out.close_group(opens.back().in_out, t.span);
                opens.pop_back();
                statement_start = in_braces();  // after a block
                ++i;
                continue;
            }
            bool is_hash = t.kind == TokenKind::Punct && static_cast<char>(t.text_offset) == '#';
            if (statement_start && is_hash && in_braces()) {
                Cursor rest{&group, static_cast<uint32_t>(i),
                            static_cast<uint32_t>(group.close_of(opens.back().in_body))};
                ParseStream probe(rest, context);
                Result<syntax::Attributes> attrs = syntax::parse_outer_attrs(probe);
                if (attrs && first_macro(*attrs)) {
                    ParseStream input(rest, context);
                    if (Result<syntax::Item> item = syntax::parse_item(input)) {
                        out.append(expand(item.take(), depth + 1));
                        i = input.position();
                        statement_start = true;
                        continue;
                    }
                }
            }
            out.append(group, i, i + 1);
            statement_start = t.kind == TokenKind::Punct && static_cast<char>(t.text_offset) == ';' &&
                              in_braces();
            ++i;
        }
        // The inner attributes at the head are copied token for token, so
        // `stmts_begin` still holds.
        block.group = std::move(out);
    }
};

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int run_expand(const std::vector<std::string>& arguments) {
    bool format = true;
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        if (argument == "--plain") {
            format = false;
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: tf-expand [--plain] FILE...\n");
        return 2;
    }
    int status = 0;
    for (const std::string& path : files) {
        std::optional<std::string> source = read_file(path);
        if (!source) {
            std::fprintf(stderr, "%s: error: cannot read the file\n", path.c_str());
            status = 1;
            continue;
        }
        SourceMap source_map;
        uint32_t file_id = source_map.add_file(path);
        Expander expander{source_map, {}};
        TokenStream expanded;
        Result<TokenStream> tokens = lex(*source, source_map, file_id);
        if (!tokens) {
            expander.error(tokens.error().start, tokens.error().message);
        } else {
            Context context{Span{}, &source_map};
            Result<syntax::File> file = syntax::parse_file(*tokens, context);
            if (!file) {
                expander.error(file.error().start, file.error().message);
            } else {
                syntax::print_inner_attrs(file->inner_attrs, expanded);
                for (syntax::Item& item : file->items)
                    expanded.append(expander.expand(std::move(item), 0));
            }
        }
        if (files.size() > 1) std::printf("// %s\n", path.c_str());
        std::string text = layout(expanded);
        if (format) {
            if (std::optional<std::string> formatted = rustfmt(text)) text = std::move(*formatted);
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        for (const auto& [span, message] : expander.errors) {
            std::string where = span.id != 0 ? source_map.location(span) : path + ":1:1";
            std::fprintf(stderr, "%s: error: %s\n", where.c_str(), message.c_str());
        }
        if (!expander.errors.empty()) status = 1;
    }
    std::fflush(stdout);
    return status;
}

}  // namespace tf
