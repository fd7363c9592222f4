//! The wire format across the real C ABI, without a compiler: a small tree
//! stands in for the compiler's, handed over lazily the way `marshal` hands
//! its trees over, and responses read the way `rebuild` reads them.

use std::os::raw::{c_int, c_void};

use super::ffi::{self, Callbacks};
use super::wire::{self, Response};
use crate::engine::ENGINE;

/// A token tree of a test input.
#[derive(Clone)]
enum T {
    Ident(&'static str),
    Punct(char),
    Literal(&'static str),
    Group(u32, Vec<T>),
}

/// The trees handed over so far, by handle, like `marshal::Trees`.
#[derive(Default)]
struct Stand {
    handed: Vec<T>,
    answer: Vec<u32>,
    groups_fetched: Vec<u32>,
}

impl Stand {
    fn level(&mut self, trees: &[T], words: &mut Vec<u32>) {
        for tree in trees {
            words.extend_from_slice(&match tree {
                T::Ident(_) => [wire::tag(wire::KIND_IDENT, 0), 0],
                T::Literal(_) => [wire::tag(wire::KIND_LITERAL, 0), 0],
                T::Punct(c) => [wire::tag(wire::KIND_PUNCT, 0), *c as u32],
                T::Group(d, _) => [wire::tag(wire::KIND_GROUP, *d), 0],
            });
            self.handed.push(tree.clone());
        }
    }

    fn request(&mut self, args: &[T], item: &[T]) -> Vec<u32> {
        let mut words = vec![wire::REQUEST_MAGIC, wire::WIRE_VERSION, args.len() as u32, item.len() as u32];
        self.level(args, &mut words);
        self.level(item, &mut words);
        words
    }

    fn callbacks(&mut self) -> Callbacks {
        // A whole answer is a valid head answer, one without a Rest record.
        Callbacks { context: self as *mut Stand as *mut c_void, group, text, group_head: group }
    }
}

extern "C" fn group(context: *mut c_void, handle: u32, out: *mut *const u8, size: *mut usize) -> c_int {
    let stand = unsafe { &mut *(context as *mut Stand) };
    let contents = match stand.handed.get(handle as usize) {
        Some(T::Group(_, contents)) => contents.clone(),
        _ => return wire::CALLBACK_FAILED,
    };
    stand.groups_fetched.push(handle);
    let mut answer = vec![stand.handed.len() as u32, contents.len() as u32];
    stand.level(&contents, &mut answer);
    stand.answer = answer;
    unsafe {
        *out = stand.answer.as_ptr() as *const u8;
        *size = stand.answer.len() * 4;
    }
    wire::CALLBACK_OK
}

extern "C" fn text(context: *mut c_void, handle: u32, out: *mut *const u8, size: *mut usize) -> c_int {
    let stand = unsafe { &mut *(context as *mut Stand) };
    let text: &'static str = match stand.handed.get(handle as usize) {
        Some(T::Ident(t)) | Some(T::Literal(t)) => t,
        _ => return wire::CALLBACK_FAILED,
    };
    unsafe {
        *out = text.as_ptr();
        *size = text.len();
    }
    wire::CALLBACK_OK
}

/// The response as one line per record: `=H` for an original tree, `keep N
/// of COUNT` and `again N` for kept trees, otherwise `text@span`.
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
                wire::KIND_CONTENTS => format!("contents={}", r.a),
                wire::KIND_KEEP => format!("keep {} of {}", r.a, r.b),
                wire::KIND_AGAIN => format!("again {}", r.a),
                other => panic!("unknown kind {}", other),
            }
        })
        .collect()
}

fn span_id(handle: u32) -> u32 {
    ((handle + 1) << wire::SPAN_PART_BITS) | wire::SPAN_PART_TREE
}

#[test]
fn a_function_body_comes_back_as_the_original_group() {
    // #[unsafe_target_feature("sse2")] fn f(x: u8) { x + (1) }
    // handles: "sse2" 0, fn 1, f 2, ( ) 3, { } 4; then what is fetched.
    let mut stand = Stand::default();
    let request = stand.request(
        &[T::Literal("\"sse2\"")],
        &[
            T::Ident("fn"),
            T::Ident("f"),
            T::Group(wire::DELIMITER_PARENTHESIS, vec![T::Ident("x"), T::Punct(':'), T::Ident("u8")]),
            T::Group(
                wire::DELIMITER_BRACE,
                vec![T::Ident("x"), T::Punct('+'), T::Group(wire::DELIMITER_PARENTHESIS, vec![T::Literal("1")])],
            ),
        ],
    );
    let callbacks = stand.callbacks();
    let response = ffi::expand(&ENGINE, wire::ENTRY_UNSAFE_TARGET_FEATURE, &request, &callbacks).unwrap();
    let records = dump(response.bytes());
    let count = |r: &str| records.iter().filter(|x| *x == r).count();
    // The user's block goes back whole; its nested group was never asked
    // for. The feature literal and the name are reused; the inner
    // function's name is new, with the name's span; the attributes the
    // macro writes are new tokens at the call site.
    assert_eq!(stand.groups_fetched, [3, 4], "{:?}", records);
    assert_eq!(count("=4"), 1, "{:?}", records);
    assert!(count("=0") >= 1, "{:?}", records);
    assert!(count("=2") >= 1, "{:?}", records);
    assert!(count(&format!("_impl_f@{}", span_id(2))) >= 1, "{:?}", records);
    assert!(count(&format!("inline@{}", wire::SPAN_CALL_SITE)) >= 1, "{:?}", records);
}

#[test]
fn dispatch_emits_a_copy_and_the_fallback_under_the_module_span() {
    // #[target_feature_dispatch("avx2")] mod m {}
    // handles: "avx2" 0, mod 1, m 2, { } 3.
    let mut stand = Stand::default();
    let request = stand.request(
        &[T::Literal("\"avx2\"")],
        &[T::Ident("mod"), T::Ident("m"), T::Group(wire::DELIMITER_BRACE, vec![])],
    );
    let callbacks = stand.callbacks();
    let response = ffi::expand(&ENGINE, wire::ENTRY_TARGET_FEATURE_DISPATCH, &request, &callbacks).unwrap();
    let records = dump(response.bytes());
    for name in &["m_avx2", "m_fallback"] {
        let named = format!("{}@{}", name, span_id(2));
        assert_eq!(records.iter().filter(|r| **r == named).count(), 1, "{}: {:?}", name, records);
    }
    // The dispatcher is the module itself: its `mod m` comes back by handle.
    assert!(records.iter().any(|r| r == "=2"), "{:?}", records);
}

#[test]
fn bad_calls_are_reported_not_crashed() {
    let mut stand = Stand::default();
    let good = stand.request(&[], &[T::Ident("x")]);
    let callbacks = stand.callbacks();
    assert!(ffi::expand(&ENGINE, 7, &good, &callbacks).is_err());

    // A request the engine cannot decode comes back as a failure response.
    let truncated = &good[..good.len() - 1];
    let response = ffi::expand(&ENGINE, wire::ENTRY_UNSAFE_TARGET_FEATURE, truncated, &callbacks).unwrap();
    let parsed = Response::parse(response.bytes()).unwrap();
    assert_eq!(parsed.status, wire::STATUS_FAILED);
    assert_eq!(parsed.text, b"malformed request: size does not match the header");

    // So does a call whose callbacks fail: a group the bridge cannot give.
    let mut stand = Stand::default();
    let request = stand.request(&[T::Literal("\"sse2\"")], &[T::Ident("mod"), T::Ident("m"), T::Ident("x")]);
    let mut words = request.clone();
    let last = words.len() - 2;
    words[last] = wire::tag(wire::KIND_GROUP, wire::DELIMITER_BRACE);
    let callbacks = stand.callbacks();
    let response = ffi::expand(&ENGINE, wire::ENTRY_UNSAFE_TARGET_FEATURE, &words, &callbacks).unwrap();
    let parsed = Response::parse(response.bytes()).unwrap();
    assert_eq!(parsed.status, wire::STATUS_FAILED);
    assert_eq!(parsed.text, b"internal engine failure: the bridge did not give the contents of a group");

    assert!(Response::parse(&[0u8; 3]).is_err());
    let mut short = response.bytes().to_vec();
    short.pop();
    assert!(Response::parse(&short).is_err());
}

#[test]
fn a_body_text_hides_no_inner_attribute() {
    use super::head_text::may_open_with_inner_attribute as may;
    let cases: &[(&str, bool)] = &[
        ("{}", false),
        ("{ let x = 1; #![not_first] }", false),
        ("{\n    // a comment\n    /* a /* nested */ one */ x }", false),
        ("{ /// outer doc of the first statement\n let x = 1; }", false),
        ("{ /** outer */ x }", false),
        ("{ #![allow(unused)] }", true),
        ("{\r\n\t#![cold] }", true),
        ("{ // comment\n #![cold] }", true),
        ("{ /* a /* nested */ comment */ #![cold] }", true),
        ("{ //! inner doc\n x }", true),
        ("{ /*! inner doc */ x }", true),
        ("{ $(#![$a])* }", true),
        ("{ $body }", true),
        // Nothing this scan does not follow is taken for "none".
        ("{ /* unterminated }", true),
        ("{ // to the end }", true),
        ("{\u{200e}#![cold] }", true),
        ("f()", true),
        ("#[attr]", true),
        ("{", true),
        ("", true),
    ];
    for &(text, expected) in cases {
        assert_eq!(may(text), expected, "{:?}", text);
    }
}

#[test]
fn a_rebuilt_body_is_not_judged_by_its_text() {
    use super::head_text::group_may_open_with_inner_attribute as may;
    // (the group's source text, its opening brace's)
    let cases: &[(&str, &str, bool)] = &[
        // As parsed: the text is the trees'.
        ("{ 1 }", "{", false),
        ("{ #![cold] 1 }", "{", true),
        // Rebuilt by a macro and given the old group's span, which set_span
        // gives its opening brace too: its trees may begin with anything,
        // such as the `#![must_use]` of `#[pre::inject(must_use)]`.
        ("{ 1 }", "{ 1 }", true),
        ("{}", "{}", true),
        // Given a span of one brace: no text to read.
        ("{", "{", true),
        // New at the call site of the macro that made it.
        ("#[pre::inject(must_use)]", "#[pre::inject(must_use)]", true),
        ("{ 1 }", "", true),
    ];
    for &(text, open, expected) in cases {
        assert_eq!(may(text, open), expected, "{:?} opened by {:?}", text, open);
    }
}
