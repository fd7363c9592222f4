//! The bridge under the real compiler: every kind of token, fragments from
//! `macro_rules!` and deep nesting survive the trip to the engine and back.
//! SSE2 is part of every x86_64 processor, so these calls are always sound.
#![cfg(target_arch = "x86_64")]
#![allow(uncommon_codepoints)]

use std::path::PathBuf;
use std::process::Command;

use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

#[path = "compile_fail/support.rs"]
mod support;

#[unsafe_target_feature("sse2")]
fn r#match(r#type: u32, r#fn: u32) -> u32 {
    r#type * 10 + r#fn
}

// Generated names built from non-ASCII ones (`_impl_größe·zahl`) are
// identifiers too; `·` continues an identifier but is not alphanumeric.
#[unsafe_target_feature("sse2")]
fn größe·zahl(wert: u32) -> u32 {
    wert + 1
}

type Literals = (&'static [u8], &'static str, char, f32, i64, u8, &'static [u8], &'static str, u128);

#[unsafe_target_feature("sse2")]
fn literals(negate: bool) -> Literals {
    let n = if negate { -7i64 } else { 7 };
    (b"by\x7fte", r#"raw "str""#, '\u{e9}', 1.5e3f32, n, 0x_ff_u8, br"raw\b", "two\
        lines", 340_282_366_920_938_463_463_374_607_431_768_211_455)
}

#[unsafe_target_feature("sse2")]
fn first_even<'a>(rows: &'a [&'a [u32]]) -> Option<&'a u32> {
    let mut found = None;
    'outer: for row in rows {
        for v in row.iter() {
            if v % 2 == 0 {
                found = Some(v);
                break 'outer;
            }
        }
    }
    found
}

#[unsafe_target_feature("sse2")]
fn shifts(mut a: u64) -> Vec<Vec<u64>> {
    a <<= 2;
    a >>= 1;
    vec![(1..=a).collect::<Vec<u64>>()]
}

#[test]
fn tokens_of_every_kind_come_back_unchanged() {
    assert_eq!(r#match(4, 2), 42);
    assert_eq!(größe·zahl(1), 2);
    let expected: Literals = (
        b"by\x7fte",
        r#"raw "str""#,
        '\u{e9}',
        1.5e3f32,
        -7,
        255,
        br"raw\b",
        "twolines",
        u128::MAX,
    );
    assert_eq!(literals(true), expected);
    assert_eq!(literals(false).4, 7);
    assert_eq!(first_even(&[&[1, 3], &[5, 8, 10]]), Some(&8));
    assert_eq!(shifts(3), vec![vec![1, 2, 3, 4, 5, 6]]);
}

// Every part handed over as a fragment arrives in an invisible group.
macro_rules! generate {
    ($feature:literal, $v:vis, $name:ident, $arg:pat, $t:ty, $body:block) => {
        #[unsafe_target_feature($feature)]
        $v fn $name($arg: $t) -> $t $body
    };
}

generate!("sse2", pub, triple, x, u64, { x * 3 });
generate!("sse2", , ignore, _, u8, { 9 });

// An empty `$v:vis` before the literal arrives as an empty invisible group,
// which is no argument of its own.
macro_rules! feature_after_empty_fragment {
    ($v:vis, $feature:literal) => {
        #[unsafe_target_feature($v $feature)]
        fn quadruple(x: u32) -> u32 {
            x * 4
        }
    };
}

feature_after_empty_fragment!(, "sse2");

trait Double {
    fn double(self) -> Self;
}

macro_rules! impl_double {
    ($feature:literal, $t:ty, $method:ident) => {
        #[unsafe_target_feature($feature)]
        impl Double for $t {
            fn $method(self) -> $t {
                self * 2
            }
        }
    };
}

impl_double!("sse2", u16, double);
impl_double!("sse2", u32, double);

macro_rules! specialized {
    ($name:ident, $($feature:literal),*) => {
        #[unsafe_target_feature_specialize($($feature),*)]
        mod $name {
            pub fn one() -> u8 {
                1
            }
        }
    };
}

specialized!(generated, "sse2", "sse");

// Marks written before `$item` fragments apply to the items inside, as the
// compiler applies them; so does an attribute before a method fragment.
macro_rules! picked {
    ($($feature:literal => $item:item)*) => {
        #[unsafe_target_feature_specialize("sse2", "sse")]
        mod picked {
            $(#[for_target_feature($feature)] $item)*
        }
    };
}

picked!(
    "sse2" => pub fn which() -> &'static str { "sse2" }
    "sse" => pub fn which() -> &'static str { "sse" }
    "sse" => pub struct OnlySse;
);

struct Halver;

macro_rules! halver {
    ($method:item) => {
        #[unsafe_target_feature("sse2")]
        impl Halver {
            #[inline]
            $method
        }
    };
}

halver!(
    fn half(&self, x: u32) -> u32 {
        x / 2
    }
);

#[test]
fn fragments_from_macro_rules_expand() {
    assert_eq!(triple(14), 42);
    assert_eq!(ignore(1), 9);
    assert_eq!(quadruple(5), 20);
    assert_eq!(21u16.double(), 42);
    assert_eq!(5u32.double(), 10);
    assert_eq!(generated_sse2::one() + generated_sse::one(), 2);
    assert_eq!(picked_sse2::which(), "sse2");
    assert_eq!(picked_sse::which(), "sse");
    let _ = picked_sse::OnlySse;
    assert_eq!(Halver.half(84), 42);
}

#[unsafe_target_feature_specialize("sse2", conditional("sse2,sse", all()), conditional("avx2", any()))]
mod copies {
    #[for_target_feature("sse")]
    pub const NAME: &str = "with sse";
    #[for_target_feature("avx2")]
    pub const NAME: &str = "with avx2";
    #[for_target_feature("sse")]
    pub fn name() -> &'static str {
        NAME
    }
    pub fn plain() -> u8 {
        1
    }
}

mod copies_avx2 {
    // Would clash with the copy if its predicate, `any()`, held.
}

#[test]
fn specialized_copies_are_named_and_gated() {
    assert_eq!(copies_sse2_sse::name(), "with sse");
    assert_eq!(copies_sse2_sse::plain(), 1);
    assert_eq!(copies_sse2::plain(), 1);
}

// Each copy of a module repeats the first copy's trees, which go back as one
// kept stream; three-character operators written in pieces (`.` `.` `=`)
// stay one token wherever such a stream begins or ends.
#[unsafe_target_feature_specialize("sse2", "sse")]
mod operators {
    pub const RANGE: core::ops::RangeInclusive<u32> = 0..=9;
    pub const TEXT: &str = stringify!(a <<= b >>= c ..= d ... e);
    pub fn shifted(mut a: [u32; { let mut n = 8; n <<= 1; n >>= 2; n }], x: u32) -> (usize, bool, u32) {
        a[0] <<= 1;
        (a.len(), matches!(x, 0..=9), a[0])
    }
}

#[test]
fn operators_survive_the_copies_of_a_module() {
    for (range, text, shifted) in [
        (operators_sse2::RANGE, operators_sse2::TEXT, operators_sse2::shifted([1; 4], 9)),
        (operators_sse::RANGE, operators_sse::TEXT, operators_sse::shifted([1; 4], 9)),
    ] {
        assert_eq!(range, 0..=9);
        assert_eq!(text, stringify!(a <<= b >>= c ..= d ... e));
        assert_eq!(shifted, (4, true, 2));
    }
}

/// 100,000 nested groups in a body come back token for token. The
/// compiler's own parser needs about 128 MiB of stack for this input, so it
/// gets more; under that much stack this checks the result, not the depth
/// of the bridge's walk, which is iterative by construction.
#[test]
fn deeply_nested_groups_pass_through() {
    const DEPTH: usize = 100_000;
    let nested = format!("{}{}", "[".repeat(DEPTH), "]".repeat(DEPTH));
    let source = format!(
        "#[unsafe_target_feature::unsafe_target_feature(\"sse2\")]\n\
         fn through_macro() -> &'static str {{ stringify!({0}) }}\n\
         fn plain() -> &'static str {{ stringify!({0}) }}\n\
         fn main() {{ assert_eq!(through_macro(), plain()); assert!(plain().len() >= 2 * {1}); }}\n",
        nested, DEPTH
    );
    let dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("deep-nesting");
    std::fs::create_dir_all(&dir).unwrap();
    let file = dir.join("deep.rs");
    std::fs::write(&file, source).unwrap();
    let binary = dir.join("deep");
    let output = Command::new(support::rustc())
        .env("RUST_MIN_STACK", (1usize << 29).to_string())
        .args(["--edition", "2021", "--crate-type", "bin", "-o"])
        .arg(&binary)
        .arg("--extern")
        .arg(format!("unsafe_target_feature={}", support::macro_library().display()))
        .arg(&file)
        .output()
        .expect("run rustc");
    assert!(output.status.success(), "rustc failed:\n{}", String::from_utf8_lossy(&output.stderr));
    let run = Command::new(&binary).output().expect("run the program");
    assert!(run.status.success(), "program failed:\n{}", String::from_utf8_lossy(&run.stderr));
}
