//! A response back to compiler token trees. Original records reuse the input
//! trees (same text, same spans; untouched groups are not rebuilt); new
//! tokens look their spans up by the handle in the span id. Walks with an
//! explicit stack.
//!
//! Every stream made, copied, joined or taken apart is a call into the
//! compiler, and so is every tree sent in a join, which costs about as
//! much as a call: a stream is copied and placed whole (one call, however
//! long), trees are sent once, where they are made.

use std::str::FromStr;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

use super::marshal::{RestTrees, Trees};
use super::timing::{count, Call};
use super::wire::{self, Record, Response};

/// One level being filled: the delimiter and span of the group it will form
/// (none at the top, nor for a Keep's run), the number it is kept under if
/// it is, for a Keep's run the record it ends before, the streams placed in
/// it (a copied run, a group's contents) with the trees between them
/// already joined on, and the trees since the last stream.
struct Level {
    open: Option<(Delimiter, Span)>,
    keep: Option<usize>,
    until: Option<usize>,
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
}

impl Level {
    fn new() -> Level {
        Level { open: None, keep: None, until: None, trees: Vec::new(), streams: Vec::new() }
    }

    /// Joins the trees since the last stream onto it, or into the first.
    fn join_trees(&mut self) {
        if self.trees.is_empty() {
            return;
        }
        count(Call::ConcatTrees);
        match self.streams.last_mut() {
            Some(last) => last.extend(self.trees.drain(..)),
            None => {
                let stream = self.trees.drain(..).collect();
                self.streams.push(stream);
            }
        }
    }

    fn push_stream(&mut self, stream: TokenStream) {
        self.join_trees();
        self.streams.push(stream);
    }

    /// Everything placed, as one stream; the level is left empty, its
    /// buffers kept for the next group.
    fn take_stream(&mut self) -> TokenStream {
        self.join_trees();
        if self.streams.len() <= 1 {
            return self.streams.pop().unwrap_or_default();
        }
        count(Call::ConcatStreams);
        self.streams.drain(..).collect()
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

/// The span that `id` names: the call site, or a part of an input tree.
#[inline(always)]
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

/// The characters of Rust's punctuation tokens, the engine's list in
/// engine/tokens/punctuation.h (a test holds the two together); a match, not
/// a search of a string, since it runs for every new punctuation in
/// unoptimised code.
#[inline(always)]
pub(super) fn punct_char(code: u32) -> Option<char> {
    match code as u8 {
        b'=' | b'<' | b'>' | b'!' | b'~' | b'+' | b'-' | b'*' | b'/' | b'%' | b'^' | b'&' | b'|' | b'@' | b'.'
        | b',' | b';' | b':' | b'#' | b'$' | b'?' | b'\''
            if code < 0x80 =>
        {
            Some(code as u8 as char)
        }
        _ => None,
    }
}

/// The tree or trees of a leaf record (Ident, Punct, Literal, Original),
/// placed in `level`; false for any other kind. A Rest of a whole group is
/// placed as its stream, untouched. Inlined: it runs for nearly every
/// record, in code built without optimisation.
#[inline(always)]
fn push_leaf(record: &Record, response: &Response, input: &mut Trees, level: &mut Level) -> Result<bool, String> {
    let tree = match record.kind {
        wire::KIND_ORIGINAL if record.flags & wire::FLAG_REST != 0 => {
            match input.rest(record.a)? {
                RestTrees::Whole(stream) => level.push_stream(stream),
                RestTrees::Trees(mut trees) => level.trees.append(&mut trees),
            }
            return Ok(true);
        }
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
            let ch = match punct_char(record.a) {
                Some(ch) => ch,
                None => return Err(format!("{:#x} is not a punctuation character", record.a)),
            };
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
    level.trees.push(tree);
    Ok(true)
}

/// Ends the Keep's run on top of `stack`: its trees as one stream, kept and
/// placed in the level below.
fn end_keep(stack: &mut Vec<Level>, spare: &mut Vec<Level>, kept: &mut [Kept]) -> Result<(), String> {
    let mut level = match stack.pop() {
        Some(level) => level,
        None => return Err("Keep without a level".to_string()),
    };
    let stream = level.take_stream();
    level.until = None;
    if let Some(slot) = level.keep.take() {
        count(Call::Clone);
        kept[slot] = Kept::Trees(stream.clone());
    }
    spare.push(level);
    match stack.last_mut() {
        Some(top) => top.push_stream(stream),
        None => return Err("Keep without a level".to_string()),
    }
    Ok(())
}

/// A new slot for what is kept under `number`, which must be the next one.
fn new_slot(kept: &mut Vec<Kept>, number: usize) -> Result<usize, String> {
    if number != kept.len() {
        return Err(format!("kept {} comes before kept {}", number, kept.len()));
    }
    kept.push(Kept::Pending);
    Ok(number)
}

fn delimiter_of(code: u32) -> Result<Delimiter, String> {
    match code {
        wire::DELIMITER_PARENTHESIS => Ok(Delimiter::Parenthesis),
        wire::DELIMITER_BRACKET => Ok(Delimiter::Bracket),
        wire::DELIMITER_BRACE => Ok(Delimiter::Brace),
        wire::DELIMITER_NONE => Ok(Delimiter::None),
        other => Err(format!("unknown delimiter {}", other)),
    }
}

pub fn rebuild(response: &Response, input: &mut Trees) -> Result<TokenStream, String> {
    // Open levels; closed ones wait in `spare` with their buffers.
    let mut stack: Vec<Level> = vec![Level::new()];
    let mut spare: Vec<Level> = Vec::new();
    let mut kept: Vec<Kept> = Vec::new();
    let mut index = 0;
    loop {
        // A Keep's run ends before the record it was counted to.
        while stack.last().and_then(|level| level.until) == Some(index) {
            end_keep(&mut stack, &mut spare, &mut kept)?;
        }
        if index >= response.records {
            break;
        }
        let record = response.record(index);
        index += 1;
        let top = match stack.last_mut() {
            Some(top) => top,
            None => return Err("Close without Open".to_string()),
        };
        if push_leaf(&record, response, input, top)? {
            continue;
        }
        match record.kind {
            wire::KIND_CONTENTS => top.push_stream(input.contents(record.a)?),
            wire::KIND_KEEP => {
                // The run's trees fill a level of their own, which becomes
                // one stream, kept and placed.
                let slot = new_slot(&mut kept, record.a as usize)?;
                let end = index + record.b as usize;
                if end > response.records || top.until.map_or(false, |until| end > until) {
                    return Err("Keep past the end of what holds it".to_string());
                }
                let mut level = spare.pop().unwrap_or_else(Level::new);
                level.keep = Some(slot);
                level.until = Some(end);
                stack.push(level);
            }
            wire::KIND_AGAIN => {
                let slot = match kept.get_mut(record.a as usize) {
                    Some(slot) => slot,
                    None => return Err(format!("Again names {}, which is not kept", record.a)),
                };
                // The last Again takes what is kept: no copy, each a call
                // into the compiler.
                let last = record.flags & wire::FLAG_LAST_USE != 0;
                if !last {
                    count(Call::Clone);
                }
                let again = if last { std::mem::replace(slot, Kept::Pending) } else { slot.clone() };
                match again {
                    Kept::Trees(stream) => top.push_stream(stream),
                    Kept::Group(group) => top.trees.push(TokenTree::Group(group)),
                    Kept::Pending => return Err(format!("Again names {}, which is not kept", record.a)),
                }
            }
            wire::KIND_OPEN => {
                let delimiter = delimiter_of(record.flags)?;
                let keep = if record.b != 0 { Some(new_slot(&mut kept, record.b as usize - 1)?) } else { None };
                // A new group has one span for both delimiters: the whole.
                let span = span_of(record.a, input)?;
                let mut level = spare.pop().unwrap_or_else(Level::new);
                level.open = Some((delimiter, span));
                level.keep = keep;
                level.until = None;
                stack.push(level);
            }
            wire::KIND_CLOSE => {
                let mut level = match stack.pop() {
                    Some(level) => level,
                    None => return Err("Close without Open".to_string()),
                };
                let (delimiter, span) = level.open.take().ok_or_else(|| "Close without Open".to_string())?;
                let mut group = Group::new(delimiter, level.take_stream());
                group.set_span(span);
                if let Some(slot) = level.keep.take() {
                    count(Call::Clone);
                    kept[slot] = Kept::Group(group.clone());
                }
                spare.push(level);
                match stack.last_mut() {
                    Some(top) => top.trees.push(TokenTree::Group(group)),
                    None => return Err("Close without Open".to_string()),
                }
            }
            other => return Err(format!("unknown record kind {}", other)),
        }
    }
    if stack.len() != 1 {
        return Err("unclosed group".to_string());
    }
    let output = stack.pop().map(|mut level| level.take_stream()).unwrap_or_default();
    // What is still kept goes with the call (see release_trees).
    for slot in kept.drain(..) {
        match slot {
            Kept::Trees(stream) => std::mem::forget(stream),
            Kept::Group(group) => std::mem::forget(group),
            Kept::Pending => {}
        }
    }
    Ok(output)
}

// Ident::new panics on anything else; checking first turns an engine bug
// into a clear message. Non-ASCII characters are left to Ident::new, which
// knows the Unicode identifier classes.
fn is_identifier(name: &str) -> bool {
    // Bytes in a plain loop, with the classes as arithmetic rather than
    // calls: this runs for every byte of every new identifier, in code
    // built without optimisation. Each byte of a multi-byte character is
    // >= 0x80 and left to Ident::new, as the character would be.
    let bytes = name.as_bytes();
    if bytes.is_empty() || bytes[0].wrapping_sub(b'0') < 10 {
        return false;
    }
    let mut i = 0;
    while i < bytes.len() {
        let b = bytes[i];
        let letter = (b | 0x20).wrapping_sub(b'a') < 26;
        if b < 0x80 && !letter && b.wrapping_sub(b'0') >= 10 && b != b'_' {
            return false;
        }
        i += 1;
    }
    true
}
