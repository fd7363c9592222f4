// The expansion mode of tf-expand: each annotated item goes through the same
// entry points the compiler calls, with the same two streams, after the
// compiler's configuration step (`cfg`, `cfg_attr`, `#[test]`).
#include "expand.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "configure.h"
#include "context.h"
#include "host_configuration.h"
#include "layout.h"
#include "lexer/lexer.h"
#include "macro_attrs.h"
#include "output_errors.h"
#include "rustfmt.h"
#include "syntax/syntax.h"
#include "tokens/source_map.h"
#include "tokens/token_range.h"
#include "tokens/token_stream.h"

namespace tf {

namespace {

// Modules nest this deep at most before the tool gives up on a subtree;
// an expansion's output is expanded again at most this many times.
constexpr int kMaxDepth = 256;

// Attributes that the compiler acts on before or by calling a macro.
bool needs_decision(const syntax::Attributes& attrs) {
    for (const syntax::Attribute& a : attrs)
        if (is_cfg(a) || is_cfg_attr(a) || is_test_attr(a) || macro_of(a)) return true;
    return false;
}

// What the compiler does with an item: leaves it out (a false `cfg`, a
// `#[test]` item outside a test build), calls a macro on it, or goes on
// into it.
struct Decision {
    enum Step { AsWritten, Expand, Descend };
    Step step = Descend;
    syntax::Attributes attrs;  // Expand: the configured list, without the macro's attribute
    syntax::Attribute macro;
    Span call_site;
};

struct Expander {
    SourceMap& source_map;
    const Options& options;
    const Configuration& configuration;
    std::vector<Diagnostic> errors;
    // Streams that the items being walked refer to: expanded parts and
    // attributes that a `cfg_attr` wrote.
    std::deque<TokenStream> kept = {};

    TokenRange keep(TokenStream tokens) {
        kept.push_back(std::move(tokens));
        return TokenRange::all(kept.back());
    }

    // A `#![cfg(...)]` at the head of a file that does not hold leaves the
    // whole file out.
    bool configure_file(const syntax::Attributes& inner) {
        if (!needs_decision(inner)) return true;
        return configure(inner, configuration, Context{Span{}, &source_map}, errors, kept).active;
    }

    Decision decide(const syntax::Attributes& attrs) {
        Decision decision;
        if (!needs_decision(attrs)) return decision;
        Context context{Span{}, &source_map};
        ConfiguredAttrs configured = configure(attrs, configuration, context, errors, kept);
        if (!configured.active) {
            decision.step = Decision::AsWritten;
            return decision;
        }
        // Macros run in the order of their attributes; `#[test]` outside a
        // test build removes the item, and in one leaves it to the next.
        for (size_t i = 0; i < configured.attrs.size(); ++i) {
            const syntax::Attribute& attr = configured.attrs[i];
            if (is_test_attr(attr)) {
                if (!options.test) {
                    decision.step = Decision::AsWritten;
                    return decision;
                }
                configured.attrs.erase(configured.attrs.begin() + static_cast<std::ptrdiff_t>(i));
                configured.call_sites.erase(configured.call_sites.begin() + static_cast<std::ptrdiff_t>(i));
                --i;
                continue;
            }
            if (!macro_of(attr)) continue;
            decision.step = Decision::Expand;
            decision.macro = std::move(configured.attrs[i]);
            decision.call_site = configured.call_sites[i];
            configured.attrs.erase(configured.attrs.begin() + static_cast<std::ptrdiff_t>(i));
            decision.attrs = std::move(configured.attrs);
            return decision;
        }
        return decision;
    }

    // One macro call, exactly as the compiler makes it: the attribute taken
    // off, the rest of the item as input.
    TokenStream invoke(const syntax::Attribute& attr, Span call_site, const TokenStream& item) {
        TokenStream args;
        if (attr.form == syntax::AttrForm::List && attr.args.stream && !attr.args.eof() &&
            attr.args.token().kind == TokenKind::Open) {
            Cursor inside = attr.args.inside();
            args.append(*inside.stream, inside.pos, inside.end);
        }
        Context context{call_site, &source_map};
        TokenStream out;
        if (const MacroEntry* macro = macro_of(attr)) out = macro->function(args, item, context);
        collect_output_errors(out, configuration, Context{Span{}, &source_map}, errors);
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
            Decision decision = decide(*attrs);
            if (decision.step == Decision::AsWritten) return syntax::to_tokens(item);
            if (decision.step == Decision::Expand) {
                *attrs = std::move(decision.attrs);
                return expand_output(invoke(decision.macro, decision.call_site, syntax::to_tokens(item)), depth);
            }
        }
        if (auto* raw = item.node.get_if<syntax::RawItem>()) {
            if (std::optional<TokenStream> out = expand_raw(raw->tokens, depth)) return std::move(*out);
        }
        if (depth >= kMaxDepth) return syntax::to_tokens(item);
        if (auto* function = syntax::node_if<syntax::ItemFn>(&item)) {
            expand_body(function->block, depth);
            return syntax::to_tokens(item);
        }
        if (auto* other = item.node.get_if<syntax::ItemOther>();
            other && other->kind == syntax::ItemKind::Trait) {
            expand_trait_body(other->rest, depth);
            return syntax::to_tokens(item);
        }
        if (auto* module = syntax::node_if<syntax::ItemMod>(&item)) {
            for (syntax::Item& nested : module->items)
                nested = syntax::Item{syntax::RawItem{keep(expand(std::move(nested), depth + 1))}, {}};
            return syntax::to_tokens(*module);
        }
        if (auto* impl_block = syntax::node_if<syntax::ItemImpl>(&item)) {
            for (syntax::ImplItem& member : impl_block->items) expand_member(member, depth);
            return syntax::to_tokens(*impl_block);
        }
        return syntax::to_tokens(item);
    }

    // Syntax kept as raw tokens (such as `fn f();`) still starts with its
    // outer attributes, and the compiler invokes a macro among them.
    std::optional<TokenStream> expand_raw(TokenRange tokens, int depth) {
        if (!mentions_macro(tokens)) return std::nullopt;
        Context context{Span{}, &source_map};
        ParseStream in(tokens.cursor(), context);
        Result<syntax::Attributes> attrs = syntax::parse_outer_attrs(in);
        if (!attrs) return std::nullopt;
        Decision decision = decide(*attrs);
        if (decision.step != Decision::Expand) return std::nullopt;
        TokenStream item;
        syntax::print_attrs(decision.attrs, item);
        item.append(*tokens.stream, in.position(), tokens.end);
        return expand_output(invoke(decision.macro, decision.call_site, item), depth);
    }

    // A trait's annotated members: the macro sees each alone, as in an impl
    // block. A body that does not parse as items is left as written.
    void expand_trait_body(TokenRange& rest, int depth) {
        if (rest.empty() || !mentions_macro(rest)) return;
        Cursor open = rest.cursor();
        for (Cursor c = open; !c.eof(); c.bump()) open = c;
        if (open.token().kind != TokenKind::Open || open.token().delimiter != Delimiter::Brace) return;
        Context context{Span{}, &source_map};
        ParseStream body(open.inside(), context);
        Result<syntax::Attributes> inner = syntax::parse_inner_attrs(body);
        if (!inner) return;
        std::vector<syntax::Item> members;
        while (!body.is_empty()) {
            Result<syntax::Item> member = syntax::parse_item(body);
            if (!member) return;
            members.push_back(member.take());
        }
        TokenStream out;
        out.append(*rest.stream, rest.begin, open.pos);
        size_t group = out.open_group(Delimiter::Brace, open.token().span, open.token().whole_span);
        syntax::print_inner_attrs(*inner, out);
        for (syntax::Item& member : members) out.append(expand(std::move(member), depth + 1));
        out.close_group(group, body.end_span());
        rest = keep(std::move(out));
    }

    // An annotated member of a plain impl block: the macro sees it alone.
    void expand_member(syntax::ImplItem& member, int depth) {
        if (auto* raw = member.get_if<syntax::RawItem>()) {
            if (std::optional<TokenStream> out = expand_raw(raw->tokens, depth))
                raw->tokens = keep(std::move(*out));
            return;
        }
        syntax::Attributes* attrs = nullptr;
        if (auto* method = syntax::node_if<syntax::ImplItemFn>(&member)) attrs = &method->attrs;
        if (auto* other = member.get_if<syntax::ImplItemOther>()) attrs = &other->attrs;
        if (attrs == nullptr) return;
        Decision decision = decide(*attrs);
        if (decision.step == Decision::AsWritten) return;
        if (decision.step == Decision::Descend) {
            if (auto* method = syntax::node_if<syntax::ImplItemFn>(&member); method && depth < kMaxDepth)
                expand_body(method->block, depth);
            return;
        }
        *attrs = std::move(decision.attrs);
        TokenStream out = expand_output(invoke(decision.macro, decision.call_site, syntax::to_tokens(member)), depth);
        member = syntax::RawItem{keep(std::move(out))};
    }

    // Annotated items among the statements of a function body, in blocks at
    // any depth: the compiler expands them too. The body is walked flat,
    // with an explicit stack of groups; only a statement that starts with
    // attributes and parses as an item is taken as one: expanded when a
    // macro is called on it, stepped over whole when the compiler leaves it
    // out.
    void expand_body(syntax::Block& block, int depth) {
        if (!mentions_macro(block.group)) return;
        const TokenStream& group = *block.group.stream;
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
        size_t i = block.group.begin;
        while (i < block.group.end) {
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
            bool is_hash = t.is_punct('#');
            if (statement_start && is_hash && in_braces()) {
                Cursor rest{&group, static_cast<uint32_t>(i),
                            static_cast<uint32_t>(group.close_of(opens.back().in_body))};
                ParseStream probe(rest, context);
                Result<syntax::Attributes> attrs = syntax::parse_outer_attrs(probe);
                Decision::Step step = attrs ? decide(*attrs).step : Decision::Descend;
                if (step != Decision::Descend) {
                    ParseStream input(rest, context);
                    if (Result<syntax::Item> item = syntax::parse_item(input)) {
                        if (step == Decision::Expand)
                            out.append(expand(item.take(), depth + 1));
                        else
                            out.append(group, i, input.position());
                        i = input.position();
                        statement_start = true;
                        continue;
                    }
                }
            }
            out.append(group, i, i + 1);
            statement_start = t.is_punct(';') &&
                              in_braces();
            ++i;
        }
        // The inner attributes at the head are copied token for token, so
        // the statements start at the same offset.
        uint32_t stmts = block.stmts.pos - block.group.begin;
        block.group = keep(std::move(out));
        block.stmts = Cursor{block.group.stream, stmts, static_cast<uint32_t>(block.group.stream->close_of(0))};
    }
};

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each (span, message) once, in the order first reported: the compiler
// shows an error that several copies of an item meet once.
std::vector<Diagnostic> without_repeats(const std::vector<Diagnostic>& errors) {
    std::set<std::pair<uint32_t, std::string>> seen;
    std::vector<Diagnostic> out;
    for (const Diagnostic& d : errors)
        if (seen.emplace(d.start.id, d.message).second) out.push_back(d);
    return out;
}

}  // namespace

int run_expand(const Options& options) {
    HostConfiguration host = host_configuration(options);
    if (!host.note.empty()) std::fputs(host.note.c_str(), stderr);
    int status = kExitClean;
    for (const std::string& path : options.files) {
        std::optional<std::string> source = read_file(path);
        if (!source) {
            std::fprintf(stderr, "%s: error: cannot read the file\n", path.c_str());
            status = kExitUsage;
            continue;
        }
        SourceMap source_map;
        uint32_t file_id = source_map.add_file(path);
        Expander expander{source_map, options, host.configuration, {}};
        TokenStream expanded;
        Result<TokenStream> tokens = lex(*source, source_map, file_id);
        if (!tokens) {
            expander.errors.push_back(tokens.error());
        } else {
            Context context{Span{}, &source_map};
            Result<syntax::File> file = syntax::parse_file(*tokens, context);
            if (!file) {
                expander.errors.push_back(file.error());
            } else if (!expander.configure_file(file->inner_attrs)) {
                expanded = tokens.take();
            } else {
                syntax::print_inner_attrs(file->inner_attrs, expanded);
                for (syntax::Item& item : file->items) expanded.append(expander.expand(std::move(item), 0));
            }
        }
        if (options.files.size() > 1) std::printf("// %s\n", path.c_str());
        std::string text = layout(expanded);
        if (!options.plain) {
            if (std::optional<std::string> formatted = rustfmt(text)) text = std::move(*formatted);
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::vector<Diagnostic> errors = without_repeats(expander.errors);
        for (const Diagnostic& d : errors) {
            std::string where = d.start.id != 0 ? source_map.location(d.start) : path + ":1:1";
            std::fprintf(stderr, "%s: error: %s\n", where.c_str(), d.message.c_str());
        }
        if (!errors.empty() && status == kExitClean) status = kExitReported;
    }
    std::fflush(stdout);
    return status;
}

}  // namespace tf
