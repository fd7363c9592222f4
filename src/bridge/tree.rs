//! What `marshal` needs of a token tree. The compiler's trees are the ones
//! that matter; the bridge's unit tests, which run outside a macro call
//! where `proc_macro` cannot be used, hand over trees of their own through
//! the same code. Every method is a few calls on the compiler's tree.

use proc_macro::{Delimiter, Punct, Spacing, TokenStream, TokenTree};

use super::wire;

pub trait Tree: Clone {
    /// The trees of a group, as the group hands them out.
    type Stream;
    type Trees: Iterator<Item = Self>;
    type Span: Copy;

    fn into_trees(stream: Self::Stream) -> Self::Trees;
    /// The tree's record: its tag and value, as `wire` defines them. An
    /// invisible group's is its Open.
    fn record(&self) -> (u32, u32);
    fn is_group(&self) -> bool;
    /// A group's trees, a copy of them; None for a leaf.
    fn group_stream(&self) -> Option<Self::Stream>;
    fn span(&self) -> Self::Span;
    /// Writes an identifier's text (with its `r#`) or a literal's to `out`;
    /// false for any other tree.
    fn write_text(&self, out: &mut String) -> bool;
    /// A tree that takes the place of others (the trees of a Rest), with
    /// their first tree's span: neither a group nor a token with a text, so
    /// that the engine cannot ask into it.
    fn stand_in(span: Self::Span) -> Self;
    /// For a group whose source shows that it does not open with an inner
    /// attribute, the span to give a Rest of all its trees.
    fn head_known_empty(&self) -> Option<Self::Span> {
        None
    }
    /// Empties `trees` at the end of the call.
    fn release(trees: &mut Vec<Self>) {
        trees.clear()
    }
}

impl Tree for TokenTree {
    type Stream = TokenStream;
    type Trees = proc_macro::token_stream::IntoIter;
    type Span = proc_macro::Span;

    #[inline(always)]
    fn into_trees(stream: TokenStream) -> Self::Trees {
        stream.into_iter()
    }

    #[inline(always)]
    fn record(&self) -> (u32, u32) {
        match self {
            TokenTree::Group(group) => match group.delimiter() {
                Delimiter::Parenthesis => (wire::TAG_GROUP_PARENTHESIS, 0),
                Delimiter::Bracket => (wire::TAG_GROUP_BRACKET, 0),
                Delimiter::Brace => (wire::TAG_GROUP_BRACE, 0),
                Delimiter::None => (wire::TAG_OPEN_NONE, 0),
            },
            TokenTree::Ident(_) => (wire::TAG_IDENT, 0),
            TokenTree::Literal(_) => (wire::TAG_LITERAL, 0),
            TokenTree::Punct(punct) => {
                let tag = if punct.spacing() == Spacing::Joint { wire::TAG_PUNCT_JOINT } else { wire::TAG_PUNCT_ALONE };
                (tag, punct.as_char() as u32)
            }
        }
    }

    #[inline(always)]
    fn is_group(&self) -> bool {
        matches!(self, TokenTree::Group(_))
    }

    #[inline(always)]
    fn group_stream(&self) -> Option<TokenStream> {
        match self {
            TokenTree::Group(group) => Some(group.stream()),
            _ => None,
        }
    }

    #[inline(always)]
    fn span(&self) -> proc_macro::Span {
        TokenTree::span(self)
    }

    fn write_text(&self, out: &mut String) -> bool {
        use std::fmt::Write;
        let written = match self {
            TokenTree::Ident(ident) => write!(out, "{}", ident),
            TokenTree::Literal(literal) => write!(out, "{}", literal),
            _ => return false,
        };
        written.is_ok()
    }

    fn stand_in(span: proc_macro::Span) -> TokenTree {
        let mut punct = Punct::new('#', Spacing::Alone);
        punct.set_span(span);
        TokenTree::Punct(punct)
    }

    /// A brace group's opening brace's span when its source text shows no
    /// inner attribute first (the first tree's is not known without reading
    /// the trees, which is what this avoids). The opening brace's own text
    /// tells whether the trees are still those of the text. Against the
    /// same bridge without this step, bench/compile-time's expansion takes
    /// 0.49x on large-bodies and 0.92x on functions.
    #[cfg(tf_span_source_text)]
    fn head_known_empty(&self) -> Option<proc_macro::Span> {
        use super::head_text;
        use super::timing::{count, Call};
        match self {
            TokenTree::Group(group) if group.delimiter() == Delimiter::Brace => {
                count(Call::SourceText);
                let text = group.span().source_text()?;
                let open = group.span_open();
                count(Call::SourceText);
                if head_text::group_may_open_with_inner_attribute(&text, &open.source_text()?) {
                    None
                } else {
                    Some(open)
                }
            }
            _ => None,
        }
    }

    /// Without dropping the trees one by one. A group is a handle to a
    /// stream in the compiler, which frees every handle of a macro call when
    /// the call returns; releasing each first would be a call across its
    /// bridge apiece. A tree owns no memory of the macro's own (a leaf is
    /// its span and interned symbols, or a handle too), so nothing is lost.
    fn release(trees: &mut Vec<TokenTree>) {
        // Safety: a length of 0 is within the capacity, and no element is
        // read again; leaving an element's Drop unrun is safe in itself.
        unsafe { trees.set_len(0) }
    }
}
