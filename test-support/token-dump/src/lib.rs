//! Dumps the compiler's own token trees for source files, one line per token,
//! in the same format as the engine's `to_dump`.
//!
//! `dump_files!()` reads the list of files named by `TOKEN_DUMP_LIST` (one
//! path a line), lexes each with `TokenStream::from_str` (the compiler's own
//! lexer) and writes every dump to the file named by `TOKEN_DUMP_OUT`, each
//! after a `=== PATH` line. A file the compiler refuses gets a line `ERROR`.
//! It expands to nothing.

extern crate proc_macro;

use proc_macro::{Delimiter, Spacing, TokenStream, TokenTree};
use std::fmt::Write as _;
use std::str::FromStr;

fn delimiter_name(delimiter: Delimiter, open: bool) -> &'static str {
    match (delimiter, open) {
        (Delimiter::Parenthesis, true) => "(",
        (Delimiter::Parenthesis, false) => ")",
        (Delimiter::Bracket, true) => "[",
        (Delimiter::Bracket, false) => "]",
        (Delimiter::Brace, true) => "{",
        (Delimiter::Brace, false) => "}",
        (Delimiter::None, _) => "None",
    }
}

// Literal texts may hold line breaks; the dump keeps one token a line.
fn escape_line(text: &str, out: &mut String) {
    for ch in text.chars() {
        match ch {
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            '\r' => out.push_str("\\r"),
            _ => out.push(ch),
        }
    }
}

// Iterative, so that deeply nested input cannot overflow the stack.
fn dump(stream: TokenStream, out: &mut String) {
    let mut stack = vec![(stream.into_iter(), None)];
    while let Some(top) = stack.last_mut() {
        match top.0.next() {
            None => {
                if let Some(delimiter) = top.1 {
                    out.push_str("Close ");
                    out.push_str(delimiter_name(delimiter, false));
                    out.push('\n');
                }
                stack.pop();
            }
            Some(TokenTree::Group(group)) => {
                out.push_str("Open ");
                out.push_str(delimiter_name(group.delimiter(), true));
                out.push('\n');
                stack.push((group.stream().into_iter(), Some(group.delimiter())));
            }
            Some(TokenTree::Ident(ident)) => {
                let _ = writeln!(out, "Ident {}", ident);
            }
            Some(TokenTree::Punct(punct)) => {
                let spacing = match punct.spacing() {
                    Spacing::Joint => "Joint",
                    Spacing::Alone => "Alone",
                };
                let _ = writeln!(out, "Punct {} {}", punct.as_char(), spacing);
            }
            Some(TokenTree::Literal(literal)) => {
                out.push_str("Literal ");
                escape_line(&literal.to_string(), out);
                out.push('\n');
            }
        }
    }
}

#[proc_macro]
pub fn dump_files(_input: TokenStream) -> TokenStream {
    let list_path = std::env::var("TOKEN_DUMP_LIST").expect("TOKEN_DUMP_LIST is not set");
    let out_path = std::env::var("TOKEN_DUMP_OUT").expect("TOKEN_DUMP_OUT is not set");
    let list = std::fs::read_to_string(&list_path).expect("cannot read TOKEN_DUMP_LIST");
    let mut out = String::new();
    for path in list.lines().filter(|line| !line.is_empty()) {
        out.push_str("=== ");
        out.push_str(path);
        out.push('\n');
        // Files are read as bytes: one that is not UTF-8 is refused like one
        // the lexer refuses.
        let source = match std::fs::read(path).map(String::from_utf8) {
            Ok(Ok(source)) => source,
            _ => {
                out.push_str("ERROR\n");
                continue;
            }
        };
        match TokenStream::from_str(&source) {
            Ok(stream) => dump(stream, &mut out),
            Err(_) => out.push_str("ERROR\n"),
        }
    }
    std::fs::write(&out_path, out).expect("cannot write TOKEN_DUMP_OUT");
    TokenStream::new()
}
