//! Whether a brace group's source text can begin with an inner attribute.
//! Asking the compiler for a group's first trees makes it convert the whole
//! top level of the group, every statement of a function body; its source
//! text is one copy. When the text shows that no `#`, no inner doc comment
//! and no macro variable comes first, the body's head is known without
//! reading a tree.
//!
//! The answer must never be a wrong "no": anything unusual (text that is
//! not a brace group, an unterminated comment, a character outside ASCII)
//! answers "maybe", and the caller reads the trees.
//!
//! The text speaks for the trees only when they are the ones parsed from
//! it. A macro that changes a group's trees builds a new group, and
//! `Group::set_span` gives its open, close and whole spans one span; a
//! parsed group's opening span covers its `{` alone. So a group whose
//! opening text is not exactly `{` may hold anything.

/// False only when a brace group whose whole source text is `text` and
/// whose opening brace's is `open` certainly does not begin with an inner
/// attribute.
pub fn group_may_open_with_inner_attribute(text: &str, open: &str) -> bool {
    open != "{" || may_open_with_inner_attribute(text)
}

/// False only when `text`, the source text of a brace group, certainly
/// does not begin with an inner attribute.
pub fn may_open_with_inner_attribute(text: &str) -> bool {
    let bytes = text.as_bytes();
    if bytes.len() < 2 || bytes[0] != b'{' || bytes[bytes.len() - 1] != b'}' {
        return true;
    }
    // Plain loops over bytes: this runs in code built without optimisation.
    let mut i = 1;
    loop {
        match (bytes.get(i), bytes.get(i + 1)) {
            (Some(b' ' | b'\t' | b'\n' | b'\r' | b'\x0b' | b'\x0c'), _) => i += 1,
            (Some(b'/'), Some(b'/')) => {
                // `//!` is an inner doc comment; `//`, `///` are not.
                if bytes.get(i + 2) == Some(&b'!') {
                    return true;
                }
                while i < bytes.len() && bytes[i] != b'\n' {
                    i += 1;
                }
                if i == bytes.len() {
                    return true;
                }
            }
            (Some(b'/'), Some(b'*')) => {
                if bytes.get(i + 2) == Some(&b'!') {
                    return true;
                }
                match block_comment_end(bytes, i) {
                    Some(end) => i = end,
                    None => return true,
                }
            }
            // A body that is empty, or opens with anything but `#` (an
            // attribute), `$` (a macro variable that may hold one) or a
            // character this scan does not classify.
            (Some(&b), _) => return b == b'#' || b == b'$' || b >= 0x80,
            (None, _) => return true,
        }
    }
}

/// The index just past the block comment that opens at `start`; comments
/// nest. None when it does not close.
fn block_comment_end(bytes: &[u8], start: usize) -> Option<usize> {
    let mut depth = 0usize;
    let mut i = start;
    while i + 1 < bytes.len() {
        if bytes[i] == b'/' && bytes[i + 1] == b'*' {
            depth += 1;
            i += 2;
        } else if bytes[i] == b'*' && bytes[i + 1] == b'/' {
            depth -= 1;
            i += 2;
            if depth == 0 {
                return Some(i);
            }
        } else {
            i += 1;
        }
    }
    None
}
