//! A response back to compiler token trees. Original records reuse the input
//! trees (same text, same spans; untouched groups are not rebuilt); new
//! tokens look their spans up by the handle in the span id. Walks with an
//! explicit stack.

use std::str::FromStr;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

use super::marshal::Trees;
use super::timing::{count, Call};
use super::wire::{self, Record, Response};

/// One level being filled: the delimiter and span of the group it will form
/// (none at the top), the number it is kept under if it is, and its trees
/// so far, the earlier ones already joined into streams where a text run or
/// a kept run came between.
struct Level {
    open: Option<(Delimiter, Span)>,
    keep: Option<usize>,
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
}

impl Level {
    fn new(open: Option<(Delimiter, Span)>, keep: Option<usize>) -> Level {
        Level { open, keep, trees: Vec::new(), streams: Vec::new() }
    }

    fn push_stream(&mut self, stream: TokenStream) {
        if !self.trees.is_empty() {
            count(Call::ConcatTrees);
            self.streams.push(self.trees.drain(..).collect());
        }
        self.streams.push(stream);
    }

    fn into_stream(mut self) -> TokenStream {
        if self.streams.is_empty() {
            if !self.trees.is_empty() {
                count(Call::ConcatTrees);
            }
            return self.trees.into_iter().collect();
        }
        if !self.trees.is_empty() {
            count(Call::ConcatTrees);
            self.streams.push(self.trees.into_iter().collect());
        }
        if self.streams.len() > 1 {
            count(Call::ConcatStreams);
        }
        self.streams.into_iter().collect()
    }
}

/// What a Keep record or a kept group's Open kept, for Again records: a
/// slot is taken when the Open comes, filled at its Close, and emptied by
/// the last Again.
#[derive(Clone)]
enum Kept {
    Pending,
    Trees(TokenStream),
    Group(Group),
}

/// A text run as the compiler's lexer reads it; every token of it carries
/// the call site. The same text comes again for every function the macro
/// rewrites, under the number it had the first time, so each is lexed once
/// and cloned after.
fn text_run(record: &Record, response: &Response, lexed: &mut Vec<TokenStream>) -> Result<TokenStream, String> {
    let number = record.flags as usize;
    if number < lexed.len() {
        count(Call::Clone);
        return Ok(lexed[number].clone());
    }
    if number != lexed.len() {
        return Err(format!("text run {} comes before run {}", number, lexed.len()));
    }
    let text = response.text_of(record)?;
    count(Call::Lex);
    let stream = TokenStream::from_str(text).map_err(|_| format!("`{}` does not lex", text))?;
    count(Call::Clone);
    lexed.push(stream.clone());
    Ok(stream)
}

/// The span that `id` names: the call site, or a part of an input tree.
fn span_of(id: u32, input: &Trees) -> Result<Span, String> {
    if id == wire::SPAN_CALL_SITE {
        return Ok(Span::call_site());
    }
    let handle = ((id >> wire::SPAN_PART_BITS) as usize).wrapping_sub(1);
    let part = id & ((1 << wire::SPAN_PART_BITS) - 1);
    match (input.originals.get(handle), part) {
        (Some(TokenTree::Group(group)), wire::SPAN_PART_TREE) => Ok(group.span_open()),
        (Some(TokenTree::Group(group)), wire::SPAN_PART_CLOSE) => Ok(group.span_close()),
        (Some(TokenTree::Group(group)), wire::SPAN_PART_WHOLE) => Ok(group.span()),
        (Some(tree), wire::SPAN_PART_TREE) if !matches!(tree, TokenTree::Group(_)) => Ok(tree.span()),
        _ => Err(format!("unknown span id {}", id)),
    }
}

/// The tree or trees of a leaf record (Ident, Punct, Literal, Original),
/// pushed onto `trees`; false for any other kind.
fn push_leaf(record: &Record, response: &Response, input: &mut Trees, trees: &mut Vec<TokenTree>) -> Result<bool, String> {
    let tree = match record.kind {
        wire::KIND_ORIGINAL if record.flags & wire::FLAG_REST != 0 => {
            trees.extend(input.rest(record.a)?);
            return Ok(true);
        }
        wire::KIND_ORIGINAL if record.flags & wire::FLAG_LAST_USE != 0 => input.take(record.a)?,
        wire::KIND_ORIGINAL => input.original(record.a)?,
        wire::KIND_IDENT => {
            let name = response.text_of(record)?;
            let span = span_of(record.span, input)?;
            if !is_identifier(name) {
                return Err(format!("`{}` is not an identifier", name));
            }
            let ident =
                if record.flags & wire::FLAG_RAW != 0 { Ident::new_raw(name, span) } else { Ident::new(name, span) };
            TokenTree::Ident(ident)
        }
        wire::KIND_PUNCT => {
            let ch = char::from_u32(record.a).filter(|c| "=<>!~+-*/%^&|@.,;:#$?'".contains(*c));
            let ch = ch.ok_or_else(|| format!("{:#x} is not a punctuation character", record.a))?;
            let spacing = if record.flags & wire::FLAG_JOINT != 0 { Spacing::Joint } else { Spacing::Alone };
            let mut punct = Punct::new(ch, spacing);
            punct.set_span(span_of(record.span, input)?);
            TokenTree::Punct(punct)
        }
        wire::KIND_LITERAL => {
            let text = response.text_of(record)?;
            count(Call::Literal);
            let mut literal = Literal::from_str(text).map_err(|_| format!("`{}` is not a literal", text))?;
            literal.set_span(span_of(record.span, input)?);
            TokenTree::Literal(literal)
        }
        _ => return Ok(false),
    };
    trees.push(tree);
    Ok(true)
}

/// A new slot for what is kept under `number`, which must be the next one.
fn new_slot(kept: &mut Vec<Kept>, number: usize) -> Result<usize, String> {
    if number != kept.len() {
        return Err(format!("kept {} comes before kept {}", number, kept.len()));
    }
    kept.push(Kept::Pending);
    Ok(number)
}

pub fn rebuild(response: &Response, input: &mut Trees) -> Result<TokenStream, String> {
    let mut stack: Vec<Level> = vec![Level::new(None, None)];
    let mut lexed = Vec::new();
    let mut kept: Vec<Kept> = Vec::new();
    let mut index = 0;
    while index < response.records {
        let record = response.record(index);
        index += 1;
        let top = match stack.last_mut() {
            Some(top) => top,
            None => return Err("Close without Open".to_string()),
        };
        if push_leaf(&record, response, input, &mut top.trees)? {
            continue;
        }
        let tree = match record.kind {
            wire::KIND_TEXT_RUN => {
                top.push_stream(text_run(&record, response, &mut lexed)?);
                continue;
            }
            wire::KIND_KEEP => {
                let slot = new_slot(&mut kept, record.a as usize)?;
                let end = index + record.b as usize;
                if end > response.records {
                    return Err("Keep past the last record".to_string());
                }
                let mut trees = Vec::with_capacity(record.b as usize);
                while index < end {
                    if !push_leaf(&response.record(index), response, input, &mut trees)? {
                        return Err(format!("record {} in a Keep is not a leaf", index));
                    }
                    index += 1;
                }
                count(Call::ConcatTrees);
                let stream: TokenStream = trees.into_iter().collect();
                count(Call::Clone);
                kept[slot] = Kept::Trees(stream.clone());
                top.push_stream(stream);
                continue;
            }
            wire::KIND_AGAIN => {
                let slot = match kept.get_mut(record.a as usize) {
                    Some(slot) => slot,
                    None => return Err(format!("Again names {}, which is not kept", record.a)),
                };
                // The last Again takes what is kept: no copy now, no
                // release later, each a call into the compiler.
                let last = record.flags & wire::FLAG_LAST_USE != 0;
                if !last {
                    count(Call::Clone);
                }
                let again = if last { std::mem::replace(slot, Kept::Pending) } else { slot.clone() };
                match again {
                    Kept::Trees(stream) => {
                        top.push_stream(stream);
                        continue;
                    }
                    Kept::Group(group) => TokenTree::Group(group),
                    Kept::Pending => return Err(format!("Again names {}, which is not kept", record.a)),
                }
            }
            wire::KIND_OPEN => {
                let delimiter = match record.flags {
                    wire::DELIMITER_PARENTHESIS => Delimiter::Parenthesis,
                    wire::DELIMITER_BRACKET => Delimiter::Bracket,
                    wire::DELIMITER_BRACE => Delimiter::Brace,
                    wire::DELIMITER_NONE => Delimiter::None,
                    other => return Err(format!("unknown delimiter {}", other)),
                };
                let keep = if record.b != 0 { Some(new_slot(&mut kept, record.b as usize - 1)?) } else { None };
                // A new group has one span for both delimiters: the whole.
                stack.push(Level::new(Some((delimiter, span_of(record.a, input)?)), keep));
                continue;
            }
            wire::KIND_CLOSE => {
                let level = stack.pop().unwrap_or_else(|| Level::new(None, None));
                let (delimiter, span) = level.open.ok_or_else(|| "Close without Open".to_string())?;
                let keep = level.keep;
                let mut group = Group::new(delimiter, level.into_stream());
                group.set_span(span);
                if let Some(slot) = keep {
                    count(Call::Clone);
                    kept[slot] = Kept::Group(group.clone());
                }
                TokenTree::Group(group)
            }
            other => return Err(format!("unknown record kind {}", other)),
        };
        match stack.last_mut() {
            Some(top) => top.trees.push(tree),
            None => return Err("Close without Open".to_string()),
        }
    }
    if stack.len() != 1 {
        return Err("unclosed group".to_string());
    }
    #[cfg(feature = "phase-timing")]
    {
        for slot in &kept {
            if let Kept::Trees(_) | Kept::Group(_) = slot {
                count(Call::Drop);
            }
        }
        for _ in &lexed {
            count(Call::Drop);
        }
        input.count_drops();
    }
    Ok(stack.pop().map(Level::into_stream).unwrap_or_default())
}

// Ident::new panics on anything else; checking first turns an engine bug
// into a clear message. Non-ASCII characters are left to Ident::new, which
// knows the Unicode identifier classes.
fn is_identifier(name: &str) -> bool {
    // Bytes in a plain loop, not chars through iterators: this runs for
    // every new identifier, in code built without optimisation. Each byte
    // of a multi-byte character is >= 0x80 and left to Ident::new, as the
    // character would be.
    let bytes = name.as_bytes();
    if bytes.is_empty() || bytes[0].is_ascii_digit() {
        return false;
    }
    let mut i = 0;
    while i < bytes.len() {
        let b = bytes[i];
        if b < 0x80 && b != b'_' && !b.is_ascii_alphanumeric() {
            return false;
        }
        i += 1;
    }
    true
}
