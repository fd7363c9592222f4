//! Compiler token trees to a request: records, the span table and the
//! original trees by handle. Walks with an explicit stack, so nesting depth
//! costs no call stack.

use proc_macro::{Delimiter, Span, Spacing, TokenStream, TokenTree};

use super::wire::{self, RequestWriter};

/// What the response refers back to: spans by id, input trees by handle.
pub struct Marshalled {
    pub request: Vec<u8>,
    pub spans: Vec<Span>,
    pub originals: Vec<TokenTree>,
}

pub fn marshal(args: TokenStream, item: TokenStream) -> Marshalled {
    let mut state = State { writer: RequestWriter::default(), spans: vec![Span::call_site()], originals: Vec::new() };
    state.stream(args);
    state.writer.start_item();
    state.stream(item);
    Marshalled { request: state.writer.finish(), spans: state.spans, originals: state.originals }
}

struct State {
    writer: RequestWriter,
    spans: Vec<Span>,
    originals: Vec<TokenTree>,
}

fn delimiter_code(delimiter: Delimiter) -> u32 {
    match delimiter {
        Delimiter::Parenthesis => wire::DELIMITER_PARENTHESIS,
        Delimiter::Bracket => wire::DELIMITER_BRACKET,
        Delimiter::Brace => wire::DELIMITER_BRACE,
        Delimiter::None => wire::DELIMITER_NONE,
    }
}

impl State {
    fn span(&mut self, span: Span) -> u32 {
        let id = self.spans.len() as u32;
        self.spans.push(span);
        id
    }

    fn stream(&mut self, stream: TokenStream) {
        // Each level: the remaining trees of a group, and the close record
        // (span id, delimiter) to write once they run out.
        let mut stack: Vec<(proc_macro::token_stream::IntoIter, Option<(u32, u32)>)> =
            vec![(stream.into_iter(), None)];
        while let Some(top) = stack.last_mut() {
            let tree = match top.0.next() {
                Some(tree) => tree,
                None => {
                    if let Some((span, delimiter)) = stack.pop().and_then(|(_, close)| close) {
                        self.writer.push(wire::KIND_CLOSE, delimiter, span, 0, 0);
                    }
                    continue;
                }
            };
            if self.originals.len() >= u32::MAX as usize {
                panic!("unsafe_target_feature: the macro input has too many tokens");
            }
            self.originals.push(tree.clone());
            match tree {
                TokenTree::Group(group) => {
                    let delimiter = delimiter_code(group.delimiter());
                    let open = self.span(group.span_open());
                    let close = self.span(group.span_close());
                    let whole = self.span(group.span());
                    self.writer.push(wire::KIND_OPEN, delimiter, open, whole, 0);
                    stack.push((group.stream().into_iter(), Some((close, delimiter))));
                }
                TokenTree::Ident(ident) => {
                    let span = self.span(ident.span());
                    let text = ident.to_string();
                    match text.strip_prefix("r#") {
                        Some(name) => self.writer.push_text(wire::KIND_IDENT, wire::FLAG_RAW, span, name),
                        None => self.writer.push_text(wire::KIND_IDENT, 0, span, &text),
                    }
                }
                TokenTree::Punct(punct) => {
                    let span = self.span(punct.span());
                    let joint = if punct.spacing() == Spacing::Joint { wire::FLAG_JOINT } else { 0 };
                    self.writer.push(wire::KIND_PUNCT, joint, span, punct.as_char() as u32, 0);
                }
                TokenTree::Literal(literal) => {
                    let span = self.span(literal.span());
                    self.writer.push_text(wire::KIND_LITERAL, 0, span, &literal.to_string());
                }
            }
        }
    }
}
