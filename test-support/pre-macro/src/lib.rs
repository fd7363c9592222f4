//! `#[pre::inject(ATTR)]` on a function puts `#![ATTR]` at the head of its
//! body, in a new brace group that takes the old group's span, as a macro
//! that rebuilds a body and keeps its place for diagnostics would. The
//! group's source text is then not what its tokens say. The new `#`, `!`
//! and brackets take the span of ATTR's first token.
//!
//! Built by `tests/compile_fail.rs` with the compiler under test, so it
//! uses `proc_macro` alone and builds on Rust 1.63.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Punct, Spacing, Span, TokenStream, TokenTree};

#[proc_macro_attribute]
pub fn inject(args: TokenStream, item: TokenStream) -> TokenStream {
    let span = args.clone().into_iter().next().map_or_else(Span::call_site, |t| t.span());
    let mut trees: Vec<TokenTree> = item.into_iter().collect();
    // The body is the item's last brace group.
    let body = trees.iter().rposition(|t| matches!(t, TokenTree::Group(g) if g.delimiter() == Delimiter::Brace));
    let body = match body {
        Some(at) => at,
        None => panic!("#[pre::inject] needs an item with a body"),
    };
    let old = match &trees[body] {
        TokenTree::Group(group) => group.clone(),
        _ => unreachable!(),
    };
    let mut attribute = Group::new(Delimiter::Bracket, args);
    attribute.set_span(span);
    let mut head = vec![
        TokenTree::Punct(Punct::new('#', Spacing::Alone)),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(attribute),
    ];
    for tree in &mut head[..2] {
        tree.set_span(span);
    }
    let mut stream: TokenStream = head.into_iter().collect();
    stream.extend(old.stream());
    let mut new = Group::new(Delimiter::Brace, stream);
    new.set_span(old.span());
    trees[body] = TokenTree::Group(new);
    trees.into_iter().collect()
}
