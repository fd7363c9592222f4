//! Compiler token trees to the engine, lazily: the request holds the top
//! level of both streams; the engine calls back for a group's contents or a
//! token's text when it reads them. Every tree handed over is kept, by
//! handle, so the response can name it. Walks with an explicit stack, so
//! nesting depth costs no call stack. Written for any `Tree`, so that the
//! bridge's tests drive this code with trees of their own.

use std::os::raw::{c_int, c_void};
use std::panic::{self, AssertUnwindSafe};

use proc_macro::TokenTree;

use super::ffi::Callbacks;
use super::timing::{count, Call};
use super::tree::Tree;
use super::wire;

/// The trees handed to the engine during one call, by handle, and what the
/// callbacks keep alive for it.
pub struct Trees<T: Tree = TokenTree> {
    pub originals: Vec<T>,
    // The texts handed over, written one after another into blocks that
    // never grow past the room they were made with: the engine keeps views
    // of them until the call returns, so none may move.
    texts: Vec<String>,
    // Where a text is written first, to learn its length; kept for reuse.
    scratch: String,
    #[cfg(feature = "phase-timing")]
    texts_fetched: usize,
    answer: Vec<u32>,
    // The Rest records handed out, in handle order.
    rests: Vec<RestRecord>,
    #[cfg(feature = "phase-timing")]
    pub fetching: std::time::Duration,
    #[cfg(feature = "phase-timing")]
    pub groups_fetched: usize,
}

impl<T: Tree> Trees<T> {
    pub fn new() -> Trees<T> {
        Trees {
            originals: Vec::new(),
            texts: Vec::new(),
            scratch: String::new(),
            #[cfg(feature = "phase-timing")]
            texts_fetched: 0,
            answer: Vec::new(),
            rests: Vec::new(),
            #[cfg(feature = "phase-timing")]
            fetching: std::time::Duration::ZERO,
            #[cfg(feature = "phase-timing")]
            groups_fetched: 0,
        }
    }
}

/// The room of a block of texts: a few pages, for a few thousand names.
const TEXT_BLOCK: usize = 16 * 1024;

/// What a Rest record stands for: all the trees of its group, or those
/// after the head.
pub enum RestTrees<T: Tree = TokenTree> {
    Whole(T::Stream),
    Trees(Vec<T>),
}

/// The trees of group `group` from the `skip`th on, handed over as the
/// Rest record with `handle`.
struct RestRecord {
    handle: u32,
    group: u32,
    skip: usize,
}

/// The request for the top level of the argument and item streams.
pub fn marshal<T: Tree>(args: T::Stream, item: T::Stream, trees: &mut Trees<T>) -> Vec<u32> {
    let mut words = vec![wire::REQUEST_MAGIC, wire::WIRE_VERSION, 0, 0];
    trees.push_level(args, &mut words);
    let args_records = (words.len() - wire::REQUEST_HEADER_WORDS) / wire::TREE_RECORD_WORDS;
    trees.push_level(item, &mut words);
    let records = (words.len() - wire::REQUEST_HEADER_WORDS) / wire::TREE_RECORD_WORDS;
    words[2] = args_records as u32;
    words[3] = (records - args_records) as u32;
    words
}

/// Whether `tag` is a delimited group's record, whose contents the engine
/// may ask for.
fn is_delimited(tag: u32) -> bool {
    tag == wire::TAG_GROUP_PARENTHESIS || tag == wire::TAG_GROUP_BRACKET || tag == wire::TAG_GROUP_BRACE
}

/// Whether a head's `since`th tree after the last whole inner attribute,
/// with this record, goes on with an inner attribute: `#`, `!`, `[...]`.
fn continues_inner_attribute(since: u32, (tag, value): (u32, u32)) -> bool {
    let punct = tag == wire::TAG_PUNCT_ALONE || tag == wire::TAG_PUNCT_JOINT;
    match since {
        0 => punct && value == '#' as u32,
        1 => punct && value == '!' as u32,
        2 => tag == wire::TAG_GROUP_BRACKET,
        _ => false,
    }
}

impl<T: Tree> Trees<T> {
    /// Tree records for the top level of `stream`, each tree taking the next
    /// handle. An invisible group's contents come inline (the engine's
    /// grammar looks through it); any other group is one record. Plain
    /// pushes and one loop over the compiler's iterator: this runs for
    /// every tree handed over, in code built without optimisation.
    fn push_level(&mut self, stream: T::Stream, words: &mut Vec<u32>) {
        count(Call::IntoTrees);
        let mut trees = T::into_trees(stream);
        // The levels around the invisible group being read, if any.
        let mut outer: Vec<T::Trees> = Vec::new();
        let room = trees.size_hint().0;
        words.reserve(2 * room);
        self.originals.reserve(room);
        loop {
            let tree = match trees.next() {
                Some(tree) => tree,
                None => match outer.pop() {
                    Some(up) => {
                        trees = up;
                        words.push(wire::TAG_CLOSE_NONE);
                        words.push(0);
                        continue;
                    }
                    None => return,
                },
            };
            if self.originals.len() >= wire::MAX_HANDLES {
                panic!("unsafe_target_feature: the macro input has too many tokens");
            }
            let (tag, value) = tree.record();
            words.push(tag);
            words.push(value);
            if tag == wire::TAG_OPEN_NONE {
                if let Some(stream) = tree.group_stream() {
                    count(Call::Clone);
                    count(Call::IntoTrees);
                    let inside = T::into_trees(stream);
                    outer.push(std::mem::replace(&mut trees, inside));
                }
            }
            self.originals.push(tree);
        }
    }

    /// The contents of the delimited group behind `handle`, and the answer
    /// buffer with its header begun; None for any other handle.
    fn begin_answer(&mut self, handle: u32) -> Option<(T::Stream, Vec<u32>)> {
        let stream = match self.originals.get(handle as usize) {
            Some(tree) if is_delimited(tree.record().0) => tree.group_stream()?,
            _ => return None,
        };
        count(Call::Clone);
        Some((stream, self.new_answer()))
    }

    /// The answer buffer with its header begun.
    fn new_answer(&mut self) -> Vec<u32> {
        #[cfg(feature = "phase-timing")]
        {
            self.groups_fetched += 1;
        }
        let mut answer = std::mem::take(&mut self.answer);
        answer.clear();
        answer.extend_from_slice(&[self.originals.len() as u32, 0]);
        answer
    }

    /// Completes the header with the answer's tree count and keeps the buffer.
    fn finish_answer(&mut self, mut answer: Vec<u32>) -> &[u32] {
        answer[1] = ((answer.len() - wire::GROUP_HEADER_WORDS) / wire::TREE_RECORD_WORDS) as u32;
        self.answer = answer;
        &self.answer
    }

    /// The answer to the engine's request for the contents of a group.
    fn group(&mut self, handle: u32) -> Option<&[u32]> {
        let (stream, mut answer) = self.begin_answer(handle)?;
        self.push_level(stream, &mut answer);
        Some(self.finish_answer(answer))
    }

    /// The answer to the engine's request for the head of a group: the
    /// leading `#` `!` `[...]` triples, a few trees after them, and a Rest
    /// record for whatever follows. The rest is not encoded at all, which is
    /// the point: a function body's statements are never read.
    fn group_head(&mut self, handle: u32) -> Option<&[u32]> {
        if let Some(span) = self.originals.get(handle as usize).and_then(T::head_known_empty) {
            // Not begin_answer: the group's stream is not needed, and
            // taking it costs two calls into the compiler.
            let mut answer = self.new_answer();
            self.push_rest(handle, 0, span, &mut answer);
            return Some(self.finish_answer(answer));
        }
        let (stream, mut answer) = self.begin_answer(handle)?;
        count(Call::IntoTrees);
        let mut trees = T::into_trees(stream);
        let mut in_attributes = true;
        let mut since_attribute = 0; // trees since the last whole inner attribute
        let mut taken = 0;
        while let Some(tree) = trees.next() {
            if since_attribute == wire::HEAD_TREES_AFTER_ATTRIBUTES {
                self.push_rest(handle, taken, tree.span(), &mut answer);
                break;
            }
            let record = tree.record();
            in_attributes = in_attributes && continues_inner_attribute(since_attribute, record);
            since_attribute = if in_attributes && since_attribute == 2 { 0 } else { since_attribute + 1 };
            taken += 1;
            self.push_head_tree(tree, record, &mut answer);
        }
        Some(self.finish_answer(answer))
    }

    /// A Rest record for the trees of group `group` from the `skip`th on.
    /// Its stand-in is neither a group nor has a text, so the engine cannot
    /// ask into it; its span is that of the first tree it stands for.
    fn push_rest(&mut self, group: u32, skip: usize, span: T::Span, answer: &mut Vec<u32>) {
        if self.originals.len() >= wire::MAX_HANDLES {
            panic!("unsafe_target_feature: the macro input has too many tokens");
        }
        self.rests.push(RestRecord { handle: self.originals.len() as u32, group, skip });
        self.originals.push(T::stand_in(span));
        answer.push(wire::TAG_REST);
        answer.push(0);
    }

    /// One top-level tree of a head answer, as push_level would record it.
    fn push_head_tree(&mut self, tree: T, (tag, value): (u32, u32), words: &mut Vec<u32>) {
        if self.originals.len() >= wire::MAX_HANDLES {
            panic!("unsafe_target_feature: the macro input has too many tokens");
        }
        words.push(tag);
        words.push(value);
        let inline = if tag == wire::TAG_OPEN_NONE {
            count(Call::Clone);
            tree.group_stream()
        } else {
            None
        };
        self.originals.push(tree);
        if let Some(contents) = inline {
            self.push_level(contents, words);
            words.push(wire::TAG_CLOSE_NONE);
            words.push(0);
        }
    }

    fn rest_index(&self, handle: u32) -> Option<usize> {
        if self.rests.is_empty() {
            return None;
        }
        self.rests.binary_search_by_key(&handle, |r| r.handle).ok()
    }

    /// The trees the Rest record with `handle` stands for.
    pub fn rest(&self, handle: u32) -> Result<RestTrees<T>, String> {
        let rest = match self.rest_index(handle) {
            Some(at) => &self.rests[at],
            None => return Err(format!("handle {} is not a Rest", handle)),
        };
        let stream = match self.originals[rest.group as usize].group_stream() {
            Some(stream) => stream,
            None => return Err(format!("handle {} is not a Rest", handle)),
        };
        count(Call::Clone);
        if rest.skip == 0 {
            // All of them: the group's own stream, not taken apart.
            return Ok(RestTrees::Whole(stream));
        }
        count(Call::IntoTrees);
        Ok(RestTrees::Trees(T::into_trees(stream).skip(rest.skip).collect()))
    }

    /// The contents of the input group with `handle`, whole.
    pub fn contents(&self, handle: u32) -> Result<T::Stream, String> {
        match self.originals.get(handle as usize).and_then(T::group_stream) {
            Some(stream) => {
                count(Call::Clone);
                Ok(stream)
            }
            None => Err(format!("handle {} is not a group", handle)),
        }
    }

    /// A copy of the input tree with `handle`, for an output that names it.
    #[inline(always)]
    pub fn original(&self, handle: u32) -> Result<T, String> {
        match self.originals.get(handle as usize) {
            Some(tree) => {
                if tree.is_group() {
                    count(Call::Clone);
                }
                Ok(tree.clone())
            }
            None => Err(format!("unknown handle {}", handle)),
        }
    }

    /// The answer to the engine's request for a token's text.
    fn text(&mut self, handle: u32) -> Option<&str> {
        self.scratch.clear();
        if !self.originals.get(handle as usize)?.write_text(&mut self.scratch) {
            return None;
        }
        #[cfg(feature = "phase-timing")]
        {
            self.texts_fetched += 1;
        }
        let length = self.scratch.len();
        let fits = match self.texts.last() {
            Some(block) => block.capacity() - block.len() >= length,
            None => false,
        };
        if !fits {
            self.texts.push(String::with_capacity(if length > TEXT_BLOCK { length } else { TEXT_BLOCK }));
        }
        let block = self.texts.last_mut()?;
        let start = block.len();
        block.push_str(&self.scratch);
        Some(&block[start..])
    }

    /// Texts the engine asked for.
    #[cfg(feature = "phase-timing")]
    pub fn texts_fetched(&self) -> usize {
        self.texts_fetched
    }

    pub fn callbacks(&mut self) -> Callbacks {
        Callbacks {
            context: self as *mut Trees<T> as *mut c_void,
            group: answer_group::<T>,
            text: answer_text::<T>,
            group_head: answer_group_head::<T>,
        }
    }
}

impl<T: Tree> Drop for Trees<T> {
    fn drop(&mut self) {
        T::release(&mut self.originals);
    }
}

/// Runs one answer; a panic (there should be none) must not unwind into
/// C++, so it becomes a failed answer, which fails the call.
fn answer<T: Tree, F: FnOnce(&mut Trees<T>) -> Option<(*const u8, usize)>>(
    context: *mut c_void,
    out: *mut *const u8,
    size: *mut usize,
    f: F,
) -> c_int {
    // Safety: `context` is the `Trees` that `callbacks` was called on,
    // which nothing else touches while the engine runs.
    let trees = unsafe { &mut *(context as *mut Trees<T>) };
    #[cfg(feature = "phase-timing")]
    let start = std::time::Instant::now();
    let result = panic::catch_unwind(AssertUnwindSafe(|| f(&mut *trees))).ok().flatten();
    #[cfg(feature = "phase-timing")]
    {
        trees.fetching += start.elapsed();
    }
    match result {
        Some((data, len)) => {
            // Safety: the engine passes valid out-pointers.
            unsafe {
                *out = data;
                *size = len;
            }
            wire::CALLBACK_OK
        }
        None => wire::CALLBACK_FAILED,
    }
}

extern "C" fn answer_group<T: Tree>(context: *mut c_void, handle: u32, out: *mut *const u8, size: *mut usize) -> c_int {
    answer(context, out, size, |trees: &mut Trees<T>| trees.group(handle).map(|a| (a.as_ptr() as *const u8, a.len() * 4)))
}

extern "C" fn answer_text<T: Tree>(context: *mut c_void, handle: u32, out: *mut *const u8, size: *mut usize) -> c_int {
    answer(context, out, size, |trees: &mut Trees<T>| trees.text(handle).map(|t| (t.as_ptr(), t.len())))
}

extern "C" fn answer_group_head<T: Tree>(context: *mut c_void, handle: u32, out: *mut *const u8, size: *mut usize) -> c_int {
    answer(context, out, size, |trees: &mut Trees<T>| trees.group_head(handle).map(|a| (a.as_ptr() as *const u8, a.len() * 4)))
}
