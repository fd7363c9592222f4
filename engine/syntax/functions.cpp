// Functions: qualifiers, signature, parameters and body, and their printing.
#include "syntax/functions.h"

#include "syntax/item_grammar.h"

namespace tf::syntax {

using namespace grammar;

namespace {

// Reads a function into ranges of its original tokens and prints those ranges back in source
// order. parse_fn_rest drives the reading on a fork: parse_signature takes the qualifiers, name,
// generics, parameters, output and where clause, then parse_block takes the body. Inner attributes
// move from the head of the body into the item's attribute list, so printing has to put them back,
// which print_body does when it is handed that list. peek_fn must accept the same qualifier order
// as parse_signature, since callers use it to choose this path.
bool peek_triple_dot(const ParseStream& in) { return in.peek_punct_seq("..."); }

// [`&` lifetime?] `mut`? `self` (`:` Type)?, where the parameter ends.
bool peek_receiver(const ParseStream& in) {
    // The test runs on a fork, so `in` stays put whatever the answer. The final check matters for
    // patterns: in `self::A: T` the `self` is followed by `::`, which is not a single colon, so
    // the parameter is read as a pattern.
    ParseStream f = in.fork();
    if (f.peek_punct('&')) {
        f.bump();
        if (peek_lifetime_like(f)) bump_lifetime(f);
    }
    if (peek_keyword(f, "mut")) f.bump();
    if (!peek_keyword(f, "self")) return false;
    f.bump();
    return f.is_empty() || f.peek_punct(',') || peek_single_colon(f);
}

// Call this after peek_receiver has said yes: the `self` token is taken here without another test.
// For `&'a mut self` the reference range is `&'a`, then come `mut` and `self`, while the colon and
// type stay unset.
Result<Receiver> parse_receiver(ParseStream& in, Depth& depth, Attributes attrs) {
    Receiver r;
    r.attrs = std::move(attrs);
    size_t b = in.position();
    if (in.peek_punct('&')) {
        in.bump();
        if (peek_lifetime_like(in)) bump_lifetime(in);
    }
    // Without a `&` nothing has been consumed since `b`, so this range is empty.
    r.reference = take_range(in, b);
    if (peek_keyword(in, "mut")) r.mutability = take_token(in);
    r.self_kw = take_token(in);
    if (peek_single_colon(in)) {
        r.colon = take_token(in);
        auto ty = parse_type(in, depth);
        if (!ty) return ty.error();
        r.ty = ty.take();
    }
    return r;
}

// `(` (param (`,` param)* `,`?)? `)`, a C variadic `...` last.
Status parse_fn_inputs(ParseStream& group, Depth& depth, Signature& sig) {
    bool first = true;
    // Room for the usual few parameters at once, not one growth each.
    if (!group.is_empty()) sig.inputs.reserve(4);
    while (!group.is_empty()) {
        // A non-empty variadic range doubles as the flag that `...` has been seen. In `(x: i32,
        // ...)` the input `x` keeps its comma, and the variadic range is just `...`.
        if (!sig.variadic.empty()) {
            // Parameters after a C variadic: the compiler's parser takes
            // them (and rejects them later); they stay with the variadic
            // part, as written.
            while (!group.is_empty()) group.bump();
            sig.variadic.end = static_cast<uint32_t>(group.position());
            break;
        }
        // Taken before the attributes, so that a variadic part starting here includes them; an
        // ordinary parameter stores its attributes in its own node instead.
        size_t param_begin = group.position();
        auto attrs = parse_attrs(group, AttrStyle::Outer);
        if (!attrs) return attrs.error();
        FnArg arg;
        if (peek_triple_dot(group)) {
            for (int i = 0; i < 3; ++i) group.bump();
            if (group.peek_punct(',')) group.bump();
            // The range covers the attributes, the dots and a following comma. The variadic is not
            // pushed to `inputs`, so its comma has no other place to live and would be lost in
            // printing.
            sig.variadic = take_range(group, param_begin);
            continue;
        }
        // A receiver is tried for the first parameter alone. A later `self` goes down the pattern
        // branch.
        if (first && peek_receiver(group)) {
            auto r = parse_receiver(group, depth, attrs.take());
            if (!r) return r.error();
            arg.arg = r.take();
        } else {
            PatType param;
            param.attrs = attrs.take();
            size_t pat_begin = group.position();
            if (auto s = skip_param_pattern(group); !s) return s.error();
            param.pat.tokens = take_range(group, pat_begin);
            classify_pat(param.pat.tokens.cursor(), param.pat);
            // Taken without a test, so skip_param_pattern has to leave the group at the colon when
            // it succeeds.
            param.colon = take_token(group);
            if (peek_triple_dot(group)) {
                for (int i = 0; i < 3; ++i) group.bump();
                if (group.peek_punct(',')) group.bump();
                // A named variadic such as `args: ...` starts at param_begin too, so its name and
                // colon belong to this range, and the half-filled `param` is dropped.
                sig.variadic = take_range(group, param_begin);
                continue;
            }
            auto ty = parse_type(group, depth);
            if (!ty) return ty.error();
            param.ty = ty.take();
            arg.arg = std::move(param);
        }
        first = false;
        if (group.peek_punct(',')) {
            arg.trailing_comma = take_token(group);
        } else if (!group.is_empty()) {
            // Whatever follows a parameter must be a comma or the end of the group; `(a: A b: B)`
            // fails at `b`.
            return group.error_expected("`,` or `)`");
        }
        sig.inputs.push_back(std::move(arg));
    }
    return Unit{};
}

// qualifiers `fn` name generics `(` inputs `)` (`->` Type)? where-clause?
Result<Signature> parse_signature(ParseStream& in, Depth& depth) {
    Signature sig;
    if (peek_keyword(in, "const")) sig.constness = take_token(in);
    if (peek_keyword(in, "async")) sig.asyncness = take_token(in);
    if (peek_keyword(in, "unsafe") || peek_keyword(in, "safe")) sig.unsafety = take_token(in);
    if (peek_keyword(in, "extern")) {
        size_t b = in.position();
        in.bump();
        skip_abi(in);
        sig.abi = take_range(in, b);
    }
    if (!peek_keyword(in, "fn")) return in.error_expected("`fn`");
    sig.fn_kw = take_token(in);
    if (!in.peek_any_ident()) return in.error_expected("identifier");
    sig.ident = take_token(in);
    if (auto s = parse_generic_params(in, depth, sig.generics); !s) return s.error();
    if (!in.peek_group(Delimiter::Parenthesis)) return in.error_expected("`(`");
    // Entering the group does not move `in`. The opening token and the closing span are saved for
    // printing, the contents are read from `group`, and the bump after that steps over the whole
    // group as one tree.
    sig.paren = in.peek();
    ParseStream group = in.enter_group();
    sig.paren_close = group.end_span();
    if (auto s = parse_fn_inputs(group, depth, sig); !s) return s.error();
    in.bump();
    if (in.peek_punct_seq("->")) {
        size_t b = in.position();
        // The arrow is two punctuation tokens, hence two bumps. The output range starts at the
        // arrow, so `-> T` is stored and printed in one piece.
        in.bump();
        in.bump();
        if (auto s = skip_type(in, depth); !s) return s.error();
        sig.output = take_range(in, b);
    }
    // The where clause comes after the output in the source but is stored with the generics, which
    // is why print makes two separate calls for them.
    if (auto s = parse_where_clause(in, depth, sig.generics); !s) return s.error();
    return sig;
}

// A brace body (or a `$b:block` fragment); inner attributes at its head go
// to `attrs`.
Result<Block> parse_block(ParseStream& in, Attributes& attrs) {
    Block block;
    if (in.peek_group(Delimiter::None)) {
        // `$b:block`: kept whole, its own inner attributes stay inside.
        block.stmts = in.enter_group().cursor();
        block.group = take_token(in);
        return block;
    }
    if (!in.peek_group(Delimiter::Brace)) return in.error_expected("`{`");
    // Only the inner attributes are read; the statements go back as written.
    ParseStream body = in.enter_group_head();
    auto inner = parse_attrs(body, AttrStyle::Inner);
    if (!inner) return inner.error();
    // Appended after the outer attributes already in the list, which keeps source order.
    for (auto& a : inner.value()) attrs.push_back(std::move(a));
    // The cursor starts behind the inner attributes, so the statements do not contain them and
    // print_body can print both without repeating any.
    block.stmts = body.cursor();
    block.group = take_token(in);
    return block;
}

}  // namespace

// Looking at qualifiers `const`? `async`? (`unsafe` | `safe`)? (`extern` abi?)?
// followed by `fn`.
bool peek_fn(const ParseStream& in) {
    // Each qualifier is optional but the order is fixed: `const unsafe fn` is accepted, while
    // `const X` stops at `X` and gives false.
    ParseStream f = in.fork();
    if (peek_keyword(f, "const")) f.bump();
    if (peek_keyword(f, "async")) f.bump();
    if (peek_keyword(f, "unsafe") || peek_keyword(f, "safe")) f.bump();
    if (peek_keyword(f, "extern")) {
        f.bump();
        skip_abi(f);
    }
    return peek_keyword(f, "fn");
}

// A function's signature and body, the body's inner attributes joining
// `attrs`. False, with `in` past the `;`, for a function without a body:
// valid syntax that the compiler rejects later, which callers keep as
// written.
Result<bool> parse_fn_rest(ParseStream& in, Depth& depth, Attributes& attrs, Signature& sig, Block& block) {
    // Work happens on a fork, and `sig` and `block` are assigned at the very end. On an error `in`
    // and both outputs are unchanged; for a bodiless function `in` moves but the outputs stay as
    // they were, so callers must not read them.
    ParseStream f = in.fork();
    auto parsed = parse_signature(f, depth);
    if (!parsed) return parsed.error();
    if (f.peek_punct(';')) {
        f.bump();
        in.advance_to(f);
        return false;
    }
    auto body = parse_block(f, attrs);
    if (!body) return body.error();
    sig = parsed.take();
    block = body.take();
    in.advance_to(f);
    return true;
}

// The group of `block` with `inner` attributes printed at its head.
void print_body(const Block& block, const Attributes* inner, TokenStream& out) {
    // A block that was not parsed has no group token, and reading element 0 below needs one.
    if (block.group.empty()) return;
    const Token& brace = block.group[0];
    size_t open = open_like(brace, out);
    // Inner attributes go right after the opening token, ahead of the statements. A null list
    // leaves them out, as print(Block) does.
    if (inner) print_inner_attrs(*inner, out);
    Cursor stmts = block.stmts;
    if (!stmts.eof()) out.append(*stmts.stream, stmts.pos, stmts.end);
    close_like(open, brace, stmts.end_span(Span{}), out);
}

void print_fn(const ItemFn& item, size_t depth, TokenStream& out) {
    print_outer_from(item.attrs, depth, out);
    append(out, item.vis);
    print(item.sig, out);
    print_body(item.block, &item.attrs, out);
}

void print(const Receiver& receiver, TokenStream& out) {
    print_attrs(receiver.attrs, out);
    append(out, receiver.reference);
    append(out, receiver.mutability);
    append(out, receiver.self_kw);
    append(out, receiver.colon);
    if (receiver.ty) print(*receiver.ty, out);
}

void print(const PatType& param, TokenStream& out) {
    print_attrs(param.attrs, out);
    print(param.pat, out);
    append(out, param.colon);
    print(param.ty, out);
}

void print(const FnArg& arg, TokenStream& out) {
    // The argument holds either a Receiver or a PatType, and overload resolution picks the
    // matching print.
    arg.arg.visit([&](const auto& a) { print(a, out); });
}

// The order of these calls is the source order and must match parse_signature. Each comma is
// appended here because print(FnArg) leaves it out.
void print(const Signature& sig, TokenStream& out) {
    append(out, sig.constness);
    append(out, sig.asyncness);
    append(out, sig.unsafety);
    append(out, sig.abi);
    append(out, sig.fn_kw);
    append(out, sig.ident);
    print_generic_params(sig.generics, out);
    size_t open = open_like(sig.paren, out);
    for (const FnArg& arg : sig.inputs) {
        print(arg, out);
        append(out, arg.trailing_comma);
    }
    append(out, sig.variadic);
    close_like(open, sig.paren, sig.paren_close, out);
    append(out, sig.output);
    print_where_clause(sig.generics, out);
}

void print(const Block& block, TokenStream& out) { print_body(block, nullptr, out); }

void print(const ItemFn& item, TokenStream& out) { print_fn(item, 0, out); }

}  // namespace tf::syntax
