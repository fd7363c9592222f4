//! Dumps the compiler's own token trees for source files, one line per token,
//! in the same format as the engine's `to_dump`.
//!
//! `dump_files!()` reads the list of files named by `TOKEN_DUMP_LIST` (one
//! path a line), lexes each with `TokenStream::from_str` (the compiler's own
//! lexer) and writes every dump to the file named by `TOKEN_DUMP_OUT`, each
//! after a `=== PATH` line. A file the compiler refuses gets a line `ERROR`.
//! It expands to nothing.
//!
//! `unicode_tables!()` writes to `TOKEN_DUMP_OUT` the engine's
//! `lexer/unicode_tables.cpp`: the identifier classes as this compiler
//! accepts them in `Ident::new`, and the characters that `escape_debug`
//! writes as `\u{..}` (how the compiler quotes doc comments).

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

// Inclusive ranges of the code points from U+0080 up that satisfy `test`.
fn ranges(test: &mut dyn FnMut(char) -> bool) -> Vec<(u32, u32)> {
    let mut out: Vec<(u32, u32)> = Vec::new();
    for cp in 0x80u32..=0x10FFFF {
        let c = match char::from_u32(cp) {
            Some(c) => c,
            None => continue,
        };
        if !test(c) {
            continue;
        }
        match out.last_mut() {
            // Surrogates are no characters: a range may span them.
            Some(last) if last.1 + 1 == cp || (last.1 == 0xD7FF && cp == 0xE000) => last.1 = cp,
            _ => out.push((cp, cp)),
        }
    }
    out
}

fn table(name: &str, ranges: &[(u32, u32)], out: &mut String) {
    let _ = writeln!(out, "const CodeRange {}[] = {{", name);
    for row in ranges.chunks(4) {
        out.push_str("   ");
        for (first, last) in row {
            let _ = write!(out, " {{0x{:X}, 0x{:X}}},", first, last);
        }
        out.push('\n');
    }
    out.push_str("};\n");
}

fn is_ident(text: &str) -> bool {
    std::panic::catch_unwind(|| {
        proc_macro::Ident::new(text, proc_macro::Span::call_site());
    })
    .is_ok()
}

#[proc_macro]
pub fn unicode_tables(_input: TokenStream) -> TokenStream {
    let out_path = std::env::var("TOKEN_DUMP_OUT").expect("TOKEN_DUMP_OUT is not set");
    // Refused identifiers panic; keep the million of them quiet.
    let hook = std::panic::take_hook();
    std::panic::set_hook(Box::new(|_| {}));
    let start = ranges(&mut |c| is_ident(&c.to_string()));
    let continue_ = ranges(&mut |c| is_ident(&format!("a{}", c)));
    std::panic::set_hook(hook);
    let escaped = ranges(&mut |c| c.escape_debug().next() == Some('\\'));
    let mut out = String::new();
    out.push_str(
        "// Generated by test-support/token-dump (`unicode_tables!()`); see\n\
         // unicode_tables.h.\n\
         #include \"lexer/unicode_tables.h\"\n\n\
         #include <cstddef>\n\n\
         namespace tf {\nnamespace {\n\n\
         struct CodeRange {\n    char32_t first, last;\n};\n\n",
    );
    table("kXidStart", &start, &mut out);
    out.push('\n');
    table("kXidContinue", &continue_, &mut out);
    out.push('\n');
    table("kDebugEscaped", &escaped, &mut out);
    out.push_str(
        "\ntemplate <size_t N>\n\
         bool in_table(const CodeRange (&table)[N], char32_t c) {\n    \
         // First range whose end is not before c.\n    \
         size_t low = 0, high = N;\n    \
         while (low < high) {\n        \
         const size_t mid = low + (high - low) / 2;\n        \
         if (table[mid].last < c) {\n            \
         low = mid + 1;\n        \
         } else {\n            \
         high = mid;\n        \
         }\n    \
         }\n    \
         return low < N && table[low].first <= c;\n}\n\n\
         }  // namespace\n\n\
         bool is_xid_start_non_ascii(char32_t c) { return in_table(kXidStart, c); }\n\
         bool is_xid_continue_non_ascii(char32_t c) { return in_table(kXidContinue, c); }\n\
         bool is_debug_escaped_non_ascii(char32_t c) { return in_table(kDebugEscaped, c); }\n\n\
         }  // namespace tf\n",
    );
    std::fs::write(&out_path, out).expect("cannot write TOKEN_DUMP_OUT");
    TokenStream::new()
}
