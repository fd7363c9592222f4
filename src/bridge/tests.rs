//! The wire format across the real C ABI, without a compiler: the real
//! `marshal::Trees` hands trees of the tests' own over lazily, as it hands
//! the compiler's, and responses are read the way `rebuild` reads them.

use std::cell::{Cell, RefCell};
use std::os::raw::{c_int, c_void};

use super::ffi::{self, Callbacks};
use super::marshal::{self, RestTrees, Trees};
use super::registry::Macro;
use super::tree::Tree;
use super::wire::{self, Response};
use crate::engine::ENGINE;

/// A token tree of a test input, to `marshal` what the compiler's are.
#[derive(Clone, Debug, PartialEq)]
enum T {
    Ident(&'static str),
    Punct(char),
    Literal(&'static str),
    Group(u32, Vec<T>),
    // What marshal puts in the place of the trees of a Rest.
    StandIn,
}

impl Tree for T {
    type Stream = Vec<T>;
    type Trees = std::vec::IntoIter<T>;
    type Span = ();

    fn into_trees(stream: Vec<T>) -> Self::Trees {
        stream.into_iter()
    }

    fn record(&self) -> (u32, u32) {
        match self {
            T::Ident(_) => (wire::TAG_IDENT, 0),
            T::Literal(_) => (wire::TAG_LITERAL, 0),
            T::Punct(c) => (wire::TAG_PUNCT_ALONE, *c as u32),
            T::StandIn => (wire::TAG_PUNCT_ALONE, '#' as u32),
            T::Group(d, _) if *d == wire::DELIMITER_NONE => (wire::TAG_OPEN_NONE, 0),
            T::Group(d, _) => (wire::tag(wire::KIND_GROUP, *d), 0),
        }
    }

    fn is_group(&self) -> bool {
        matches!(self, T::Group(..))
    }

    fn group_stream(&self) -> Option<Vec<T>> {
        match self {
            T::Group(_, contents) => Some(contents.clone()),
            _ => None,
        }
    }

    fn span(&self) {}

    fn write_text(&self, out: &mut String) -> bool {
        match self {
            T::Ident(text) | T::Literal(text) => {
                out.push_str(text);
                true
            }
            _ => false,
        }
    }

    fn stand_in(_: ()) -> T {
        T::StandIn
    }
}

fn parens(trees: Vec<T>) -> T {
    T::Group(wire::DELIMITER_PARENTHESIS, trees)
}

fn braces(trees: Vec<T>) -> T {
    T::Group(wire::DELIMITER_BRACE, trees)
}

thread_local! {
    // The real group callbacks while a test's are in their place, and what
    // the engine asked for through them: ('g', handle) for a group's
    // contents, ('h', handle) for its head.
    static REAL: Cell<Option<(ffi::Answer, ffi::Answer)>> = Cell::new(None);
    static ASKED: RefCell<Vec<(char, u32)>> = RefCell::new(Vec::new());
}

fn forward(kind: char, context: *mut c_void, handle: u32, out: *mut *const u8, size: *mut usize) -> c_int {
    ASKED.with(|asked| asked.borrow_mut().push((kind, handle)));
    let (group, head) = REAL.with(|real| real.get()).expect("the real callbacks");
    if kind == 'g' {
        group(context, handle, out, size)
    } else {
        head(context, handle, out, size)
    }
}

extern "C" fn asked_group(context: *mut c_void, handle: u32, out: *mut *const u8, size: *mut usize) -> c_int {
    forward('g', context, handle, out, size)
}

extern "C" fn asked_head(context: *mut c_void, handle: u32, out: *mut *const u8, size: *mut usize) -> c_int {
    forward('h', context, handle, out, size)
}

/// One macro call through the real marshalling and the C ABI: the trees
/// handed over, the response's records (see `dump`), and the groups the
/// engine asked into.
struct Call {
    trees: Trees<T>,
    records: Vec<String>,
    asked: Vec<(char, u32)>,
}

impl Call {
    fn run(entry: u32, args: Vec<T>, item: Vec<T>) -> Call {
        let mut trees = Trees::new();
        let request = marshal::marshal(args, item, &mut trees);
        let mut callbacks = trees.callbacks();
        REAL.with(|real| real.set(Some((callbacks.group, callbacks.group_head))));
        ASKED.with(|asked| asked.borrow_mut().clear());
        callbacks.group = asked_group;
        callbacks.group_head = asked_head;
        let response = ffi::expand(&ENGINE, entry, &request, &callbacks).unwrap();
        let records = dump(response.bytes());
        Call { trees, records, asked: ASKED.with(|asked| asked.take()) }
    }

    fn count(&self, record: &str) -> usize {
        self.records.iter().filter(|r| *r == record).count()
    }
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
    let call = Call::run(
        Macro::named("unsafe_target_feature").code,
        vec![T::Literal("\"sse2\"")],
        vec![
            T::Ident("fn"),
            T::Ident("f"),
            parens(vec![T::Ident("x"), T::Punct(':'), T::Ident("u8")]),
            braces(vec![T::Ident("x"), T::Punct('+'), parens(vec![T::Literal("1")])]),
        ],
    );
    let records = &call.records;
    // The parameters are read; of the user's block only its head, which
    // here is all of it, and it goes back whole: its nested group was never
    // asked for. The feature literal and the name are reused; the inner
    // function's name is new, with the name's span; the attributes the
    // macro writes are new tokens at the call site.
    assert_eq!(call.asked, [('g', 3), ('h', 4)], "{:?}", records);
    assert_eq!(call.count("=4"), 1, "{:?}", records);
    assert!(call.count("=0") >= 1, "{:?}", records);
    assert!(call.count("=2") >= 1, "{:?}", records);
    assert!(call.count(&format!("_impl_f@{}", span_id(2))) >= 1, "{:?}", records);
    assert!(call.count(&format!("inline@{}", wire::SPAN_CALL_SITE)) >= 1, "{:?}", records);
}

#[test]
fn a_long_body_crosses_as_its_head_and_a_rest() {
    // #[unsafe_target_feature("sse2")] fn f() { #![allow(unused)] a; b; c; d; }
    // handles: "sse2" 0, fn 1, f 2, ( ) 3, { } 4; the head answer: # 5,
    // ! 6, [ ] 7, a 8, ; 9, b 10, then the Rest 11 of `; c; d;`; and once
    // the attribute is read, allow 12 and ( ) 13.
    let statement = |name| vec![T::Ident(name), T::Punct(';')];
    let attribute = vec![T::Ident("allow"), parens(vec![T::Ident("unused")])];
    let mut body = vec![T::Punct('#'), T::Punct('!'), T::Group(wire::DELIMITER_BRACKET, attribute)];
    for name in ["a", "b", "c", "d"] {
        body.extend(statement(name));
    }
    let call = Call::run(
        Macro::named("unsafe_target_feature").code,
        vec![T::Literal("\"sse2\"")],
        vec![T::Ident("fn"), T::Ident("f"), parens(vec![]), braces(body.clone())],
    );
    assert_eq!(call.asked, [('g', 3), ('h', 4), ('g', 7)], "{:?}", call.records);
    assert_eq!(call.trees.originals.len(), 14);
    assert_eq!(call.trees.originals[5..11], body[..6]);
    assert_eq!(call.trees.originals[11], T::StandIn);
    match call.trees.rest(11) {
        Ok(RestTrees::Trees(rest)) => assert_eq!(rest, body[6..]),
        _ => panic!("handle 11 is not the Rest of the body's last trees"),
    }
    // The inner attribute goes onto the outer function, the statements
    // into the inner one, the unread ones by the Rest's handle.
    assert_eq!(call.count("=11"), 1, "{:?}", call.records);
    assert!(call.trees.rest(10).is_err() && call.trees.rest(12).is_err());
}

#[test]
fn an_invisible_group_crosses_inline_and_its_contents_are_handed_over() {
    // #[unsafe_target_feature($("sse2"))] $(pub) fn f() {}: handles: the
    // invisible group 0 and "sse2" 1 in it, then $(pub) 2, pub 3, fn 4, f 5,
    // ( ) 6, { } 7, each group's contents inline.
    let invisible = |trees| T::Group(wire::DELIMITER_NONE, trees);
    let mut trees: Trees<T> = Trees::new();
    let request = marshal::marshal(
        vec![invisible(vec![T::Literal("\"sse2\"")])],
        vec![invisible(vec![T::Ident("pub")]), T::Ident("fn"), T::Ident("f"), parens(vec![]), braces(vec![])],
        &mut trees,
    );
    let open = [wire::TAG_OPEN_NONE, 0];
    let close = [wire::TAG_CLOSE_NONE, 0];
    let ident = [wire::TAG_IDENT, 0];
    let literal = [wire::TAG_LITERAL, 0];
    let paren = [wire::TAG_GROUP_PARENTHESIS, 0];
    let brace = [wire::TAG_GROUP_BRACE, 0];
    let mut expected = vec![wire::REQUEST_MAGIC, wire::WIRE_VERSION, 3, 7];
    for record in [open, literal, close, open, ident, close, ident, ident, paren, brace] {
        expected.extend_from_slice(&record);
    }
    assert_eq!(request, expected);
    assert_eq!(trees.originals.len(), 8);
    assert_eq!(trees.contents(2).ok(), Some(vec![T::Ident("pub")]));
    assert!(trees.contents(3).is_err());
}

#[test]
fn dispatch_emits_a_copy_and_the_fallback_under_the_module_span() {
    // #[target_feature_dispatch("avx2")] mod m {}
    // handles: "avx2" 0, mod 1, m 2, { } 3.
    let call = Call::run(
        Macro::named("target_feature_dispatch").code,
        vec![T::Literal("\"avx2\"")],
        vec![T::Ident("mod"), T::Ident("m"), braces(vec![])],
    );
    for name in &["m_avx2", "m_fallback"] {
        assert_eq!(call.count(&format!("{}@{}", name, span_id(2))), 1, "{}: {:?}", name, call.records);
    }
    // The dispatcher is the module itself: its `mod m` comes back by handle.
    assert!(call.count("=2") >= 1, "{:?}", call.records);
}

#[test]
fn bad_calls_are_reported_not_crashed() {
    let mut trees: Trees<T> = Trees::new();
    let good = marshal::marshal(vec![], vec![T::Ident("x")], &mut trees);
    let callbacks = trees.callbacks();
    assert!(ffi::expand(&ENGINE, 7, &good, &callbacks).is_err());

    // A request the engine cannot decode comes back as a failure response.
    let truncated = &good[..good.len() - 1];
    let response = ffi::expand(&ENGINE, Macro::named("unsafe_target_feature").code, truncated, &callbacks).unwrap();
    let parsed = Response::parse(response.bytes()).unwrap();
    assert_eq!(parsed.status, wire::STATUS_FAILED);
    assert_eq!(parsed.text, b"malformed request: size does not match the header");

    // So does a call whose callbacks fail: a group the bridge cannot give,
    // since what the request calls a group is an identifier.
    let mut trees: Trees<T> = Trees::new();
    let mut words =
        marshal::marshal(vec![T::Literal("\"sse2\"")], vec![T::Ident("mod"), T::Ident("m"), T::Ident("x")], &mut trees);
    let last = words.len() - 2;
    words[last] = wire::tag(wire::KIND_GROUP, wire::DELIMITER_BRACE);
    let callbacks = trees.callbacks();
    let response = ffi::expand(&ENGINE, Macro::named("unsafe_target_feature").code, &words, &callbacks).unwrap();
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

/// The C spelling of a type that crosses the ABI, as abi.h writes it.
trait CType {
    fn c_type() -> String;
}

macro_rules! c_types {
    ($($rust:ty => $c:expr),* $(,)?) => {
        $(impl CType for $rust {
            fn c_type() -> String {
                $c.to_string()
            }
        })*
    };
}

c_types! {
    u8 => "uint8_t",
    u32 => "uint32_t",
    usize => "size_t",
    c_int => "int",
    c_void => "void",
    () => "void",
    Callbacks => "tf_bridge",
}

impl<T: CType> CType for *const T {
    fn c_type() -> String {
        let pointee = T::c_type();
        if pointee.ends_with('*') {
            format!("{} const*", pointee)
        } else {
            format!("const {}*", pointee)
        }
    }
}

impl<T: CType> CType for *mut T {
    fn c_type() -> String {
        format!("{}*", T::c_type())
    }
}

/// A function pointer's C signature: the return type, then the parameters'.
trait CSignature {
    fn c_signature() -> Vec<String>;
}

macro_rules! c_signatures {
    ($($parameter:ident)*) => {
        impl<R: CType, $($parameter: CType),*> CSignature for unsafe extern "C" fn($($parameter),*) -> R {
            fn c_signature() -> Vec<String> {
                vec![R::c_type(), $($parameter::c_type()),*]
            }
        }
        impl<R: CType, $($parameter: CType),*> CSignature for extern "C" fn($($parameter),*) -> R {
            fn c_signature() -> Vec<String> {
                vec![R::c_type(), $($parameter::c_type()),*]
            }
        }
    };
}

c_signatures!(A);
c_signatures!(A B C D);
c_signatures!(A B C D E F);

fn signature_of<T: CSignature>(_: &T) -> Vec<String> {
    T::c_signature()
}

/// `int name(uint32_t entry, const uint8_t* request)` as its types: the
/// return type, then each parameter's without its name.
fn c_declaration_types(result: &str, parameters: &str) -> Vec<String> {
    let squeeze = |t: &str| t.split_whitespace().collect::<Vec<_>>().join(" ").replace(" *", "*");
    let mut types = vec![squeeze(result)];
    for parameter in parameters.split(',') {
        let parameter = parameter.trim();
        let name_at = parameter.rfind(|c: char| !(c.is_alphanumeric() || c == '_')).map_or(0, |i| i + 1);
        types.push(squeeze(&parameter[..name_at]));
    }
    types
}

/// The types of the function `name` declared in `header`.
fn header_function(header: &str, name: &str) -> Vec<String> {
    let at = header.find(&format!(" {}(", name)).unwrap_or_else(|| panic!("abi.h declares no {}", name));
    let line_start = header[..at].rfind('\n').map_or(0, |i| i + 1);
    let open = at + name.len() + 2;
    let close = open + header[open..].find(')').unwrap();
    c_declaration_types(&header[line_start..at], &header[open..close])
}

/// The fields of struct `tf_bridge` in `header`, in order: each name with
/// its type, or a function pointer's signature.
fn header_bridge_fields(header: &str) -> Vec<(String, Vec<String>)> {
    let start = header.find("struct tf_bridge {").expect("abi.h defines struct tf_bridge");
    let end = start + header[start..].find("};").unwrap();
    let mut fields = Vec::new();
    for line in header[start..end].lines().skip(1) {
        let line = line.trim();
        if line.is_empty() || line.starts_with("//") {
            continue;
        }
        let line = line.trim_end_matches(';');
        if let Some(pointer) = line.find("(*") {
            // `int (*name)(parameters)`
            let name_end = pointer + line[pointer..].find(')').unwrap();
            let name = &line[pointer + 2..name_end];
            let parameters = &line[name_end + 2..line.len() - 1];
            fields.push((name.to_string(), c_declaration_types(&line[..pointer], parameters)));
        } else {
            // `type name`
            let name_at = line.rfind(|c: char| !(c.is_alphanumeric() || c == '_')).map_or(0, |i| i + 1);
            fields.push((line[name_at..].to_string(), vec![c_declaration_types("", line)[1].clone()]));
        }
    }
    fields
}

#[test]
fn the_abi_signatures_are_those_of_the_header() {
    let header = include_str!("../../engine/abi/abi.h");
    let expand: ffi::Expand = ENGINE.expand;
    let free: ffi::Free = ENGINE.free;
    assert_eq!(
        signature_of(&expand),
        ["int", "uint32_t", "const uint8_t*", "size_t", "const tf_bridge*", "uint8_t**", "size_t*"]
    );
    assert_eq!(signature_of(&expand), header_function(header, "tf_abi_expand"));
    assert_eq!(signature_of(&free), header_function(header, "tf_abi_free"));

    // The callbacks: the same fields in the same places, of the same types.
    let mut trees: Trees<T> = Trees::new();
    let callbacks = trees.callbacks();
    let base = &callbacks as *const Callbacks as usize;
    let offset = |field: usize| field - base;
    let rust_fields: Vec<(&str, usize, Vec<String>)> = vec![
        ("context", offset(&callbacks.context as *const _ as usize), vec![<*mut c_void>::c_type()]),
        ("group", offset(&callbacks.group as *const _ as usize), signature_of(&callbacks.group)),
        ("text", offset(&callbacks.text as *const _ as usize), signature_of(&callbacks.text)),
        ("group_head", offset(&callbacks.group_head as *const _ as usize), signature_of(&callbacks.group_head)),
    ];
    let header_fields = header_bridge_fields(header);
    assert_eq!(header_fields.len(), rust_fields.len(), "{:?}", header_fields);
    for (index, ((name, types), (rust_name, at, rust_types))) in header_fields.iter().zip(&rust_fields).enumerate() {
        assert_eq!((name.as_str(), types), (*rust_name, rust_types));
        assert_eq!(*at, index * std::mem::size_of::<usize>(), "{}", name);
    }
    assert_eq!(std::mem::size_of::<Callbacks>(), header_fields.len() * std::mem::size_of::<usize>());

    // The reader of the header reads what it must.
    assert_eq!(
        c_declaration_types("void ", "uint8_t** out, const uint8_t* const* in, size_t  n"),
        ["void", "uint8_t**", "const uint8_t* const*", "size_t"]
    );
    assert_eq!(<*const *mut u8>::c_type(), "uint8_t* const*");
}

/// The bridge's match of punctuation characters is the engine's list, for
/// every value a punctuation record can carry: one past ASCII is never
/// punctuation, even where its low byte is.
#[test]
fn punctuation_is_the_engines_list() {
    const HEADER: &str = include_str!("../../engine/tokens/punctuation.h");
    const START: &str = "kPunctChars = \"";
    let start = HEADER.find(START).expect("kPunctChars in engine/tokens/punctuation.h") + START.len();
    let list = &HEADER.as_bytes()[start..start + HEADER[start..].find('"').unwrap()];
    assert!(list.len() > 20, "{:?}", list);
    for code in (0..0x300u32).chain([0x8000_0023, 0xFFFF_FFFF]) {
        let listed = code != 0 && code < 0x80 && list.contains(&(code as u8));
        assert_eq!(super::rebuild::punct_char(code).is_some(), listed, "code {:#x}", code);
    }
}
