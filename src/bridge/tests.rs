//! The wire format across the real C ABI, without a compiler: requests
//! written the way `marshal` writes them, responses read the way `rebuild`
//! reads them.

use super::ffi;
use super::wire::{self, RequestWriter, Response};

/// A token of a test request: its kind, flags, text or character, and the
/// span id it is sent with.
enum T {
    Ident(&'static str, u32),
    Punct(char, u32),
    Literal(&'static str, u32),
    Open(u32, u32, u32),
    Close(u32, u32),
}

fn request(args: &[T], item: &[T]) -> Vec<u8> {
    let mut writer = RequestWriter::default();
    for (index, stream) in [args, item].iter().enumerate() {
        if index == 1 {
            writer.start_item();
        }
        for token in stream.iter() {
            match *token {
                T::Ident(name, span) => writer.push_text(wire::KIND_IDENT, 0, span, name),
                T::Punct(ch, span) => writer.push(wire::KIND_PUNCT, 0, span, ch as u32, 0),
                T::Literal(text, span) => writer.push_text(wire::KIND_LITERAL, 0, span, text),
                T::Open(delimiter, open, whole) => writer.push(wire::KIND_OPEN, delimiter, open, whole, 0),
                T::Close(delimiter, close) => writer.push(wire::KIND_CLOSE, delimiter, close, 0, 0),
            }
        }
    }
    writer.finish()
}

/// The response as one line per record: `=H` for an original tree,
/// otherwise `kind:text@span`.
fn dump(bytes: &[u8]) -> Vec<String> {
    let response = Response::parse(bytes).expect("a well-formed response");
    assert_eq!(response.status, wire::STATUS_OK, "{}", String::from_utf8_lossy(response.text));
    (0..response.records)
        .map(|i| {
            let r = response.record(i);
            match r.kind {
                wire::KIND_ORIGINAL => format!("={}", r.a),
                wire::KIND_IDENT | wire::KIND_LITERAL => format!("{}@{}", response.text_of(&r).unwrap(), r.span),
                wire::KIND_PUNCT => format!("{}@{}", char::from_u32(r.a).unwrap(), r.span),
                wire::KIND_OPEN => format!("open{}@{}", r.flags, r.a),
                wire::KIND_CLOSE => format!("close{}", r.flags),
                other => panic!("unknown kind {}", other),
            }
        })
        .collect()
}

const BRACE: u32 = wire::DELIMITER_BRACE;
const PAREN: u32 = wire::DELIMITER_PARENTHESIS;

#[test]
fn a_diagnostic_comes_back_at_the_token_it_names() {
    // #[unsafe_target_feature("avx2")] struct S;
    let bytes = request(
        &[T::Literal("\"avx2\"", 1)],
        &[T::Ident("struct", 2), T::Ident("S", 3), T::Punct(';', 4)],
    );
    let response = ffi::expand(ffi::ENTRY_UNSAFE_TARGET_FEATURE, &bytes).unwrap();
    assert_eq!(
        dump(response.bytes()),
        [
            ":@2",
            ":@2",
            "core@2",
            ":@2",
            ":@2",
            "compile_error@2",
            "!@2",
            "open2@2",
            "\"unsupported by #[unsafe_target_feature(...)]\"@2",
            "close2"
        ]
    );
}

#[test]
fn a_function_body_comes_back_as_the_original_group() {
    // args: "sse2" (handle 0). item: fn f ( x : u8 ) { x }
    // handles: fn 1, f 2, ( 3, x 4, : 5, u8 6, { 7, x 8.
    let bytes = request(
        &[T::Literal("\"sse2\"", 1)],
        &[
            T::Ident("fn", 2),
            T::Ident("f", 3),
            T::Open(PAREN, 4, 6),
            T::Ident("x", 7),
            T::Punct(':', 8),
            T::Ident("u8", 9),
            T::Close(PAREN, 5),
            T::Open(BRACE, 10, 12),
            T::Ident("x", 13),
            T::Close(BRACE, 11),
        ],
    );
    let response = ffi::expand(ffi::ENTRY_UNSAFE_TARGET_FEATURE, &bytes).unwrap();
    let records = dump(response.bytes());
    let count = |r: &str| records.iter().filter(|x| *x == r).count();
    // The user's block, the feature literal and the name are reused; the
    // inner function's name is new, with the name's span.
    assert_eq!(count("=7"), 1, "{:?}", records);
    assert!(count("=0") >= 1, "{:?}", records);
    assert!(count("=2") >= 1, "{:?}", records);
    assert!(count("_impl_f@3") >= 1, "{:?}", records);
    assert!(count("inline@0") >= 1, "{:?}", records);
    assert!(!records.iter().any(|r| r.starts_with("x@")), "no body token is rebuilt: {:?}", records);
}

#[test]
fn specialized_copies_get_new_names_with_the_module_span() {
    // #[unsafe_target_feature_specialize("sse2", "avx2")] mod m {}
    let bytes = request(
        &[T::Literal("\"sse2\"", 1), T::Punct(',', 2), T::Literal("\"avx2\"", 3)],
        &[T::Ident("mod", 4), T::Ident("m", 5), T::Open(BRACE, 6, 8), T::Close(BRACE, 7)],
    );
    let response = ffi::expand(ffi::ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE, &bytes).unwrap();
    let records = dump(response.bytes());
    assert_eq!(records.iter().filter(|r| r.as_str() == "m_sse2@5").count(), 1, "{:?}", records);
    assert_eq!(records.iter().filter(|r| r.as_str() == "m_avx2@5").count(), 1, "{:?}", records);
}

#[test]
fn bad_calls_are_reported_not_crashed() {
    let good = request(&[], &[T::Ident("x", 1)]);
    assert!(ffi::expand(7, &good).is_err());

    // A request the engine cannot decode comes back as a failure response.
    let mut truncated = good.clone();
    truncated.pop();
    let response = ffi::expand(ffi::ENTRY_UNSAFE_TARGET_FEATURE, &truncated).unwrap();
    let parsed = Response::parse(response.bytes()).unwrap();
    assert_eq!(parsed.status, wire::STATUS_FAILED);
    assert_eq!(parsed.text, b"malformed request: size does not match the header");

    assert!(Response::parse(&[0u8; 3]).is_err());
    let mut short = response.bytes().to_vec();
    short.pop();
    assert!(Response::parse(&short).is_err());
}
