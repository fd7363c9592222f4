//! Safe functions that use processor-specific instructions.
//!
//! The language accepts `#[target_feature(enable = "...")]` only on `unsafe`
//! functions, because calling such a function on a processor without the
//! feature is undefined behaviour. These attribute macros move that `unsafe`
//! from each function's signature into the macro's name: you check once,
//! where your code enters the annotated function, impl block or module, that
//! the processor has the features, and every function behind that point keeps
//! a safe signature and is compiled with the features enabled. Its body is
//! an unsafe context, though: see [below](#the-body-is-an-unsafe-context).
//!
//! The engine that rewrites the code is written in C++20 (standard library
//! only) and compiled by the build script, so building a crate that depends
//! on this one needs a C++20 compiler: `$CXX`, else `c++` (GCC 10 or later,
//! Clang 10 or later). The crate supports Rust 1.63 and later.
//!
//! # `#[target_feature_dispatch(...)]`: the way in
//!
//! On an inline module, with the arguments of
//! [`unsafe_target_feature_specialize`](#unsafe_target_feature_specialize)
//! below: the copies that it would emit, a copy `NAME_fallback` of the module
//! compiled with no target features, and in the module's place a dispatcher
//! module of the same name and visibility. For each public function directly
//! in the module, the dispatcher has a safe function of the same signature
//! that calls the first copy, in argument order, whose features the processor
//! has, else the fallback. Nothing `unsafe` and no detection code is written
//! by you, and every copy can still be called by name.
//!
//! ```
//! #[cfg(target_arch = "x86_64")]
//! mod kernels {
//!     use unsafe_target_feature::target_feature_dispatch;
//!
//!     #[target_feature_dispatch("avx2,fma", "sse2")]
//!     pub mod simd {
//!         // What each copy holds for itself; `""` marks the fallback's.
//!         #[for_target_feature("avx2")]
//!         const LANES: usize = 8;
//!         #[for_target_feature("sse2")]
//!         const LANES: usize = 4;
//!         #[for_target_feature("")]
//!         const LANES: usize = 1;
//!
//!         /// Sum of `a[i] * b[i]`, `LANES` sums at a time.
//!         pub fn dot(a: &[f32], b: &[f32]) -> f32 {
//!             let mut sums = [0f32; LANES];
//!             let (ca, cb) = (a.chunks_exact(LANES), b.chunks_exact(LANES));
//!             let tail: f32 = ca.remainder().iter().zip(cb.remainder()).map(|(x, y)| x * y).sum();
//!             for (x, y) in ca.zip(cb) {
//!                 for i in 0..LANES {
//!                     sums[i] = x[i].mul_add(y[i], sums[i]);
//!                 }
//!             }
//!             sums.iter().sum::<f32>() + tail
//!         }
//!     }
//! }
//!
//! fn main() {
//!     #[cfg(target_arch = "x86_64")]
//!     {
//!         use kernels::*;
//!         let a: Vec<f32> = (0..100).map(|i| i as f32).collect();
//!         // The best copy this processor runs.
//!         assert_eq!(simd::dot(&a, &a), 328_350.0);
//!
//!         // Every copy this processor runs, against the fallback: `checked`
//!         // gives `Some` of a copy's result where the processor has its
//!         // features, `None` elsewhere.
//!         let want = simd_fallback::dot(&a, &a);
//!         let copies = [simd::checked::simd_avx2_fma::dot(&a, &a), simd::checked::simd_sse2::dot(&a, &a)];
//!         for got in copies.iter().flatten() {
//!             assert_eq!(*got, want);
//!         }
//!     }
//! }
//! ```
//!
//! Detection uses `is_x86_feature_detected!` on x86 and x86_64 and
//! `is_aarch64_feature_detected!` on aarch64, a `conditional` copy's check
//! under its `cfg`, at every call: the standard library caches what it finds,
//! so a check is a read of a cached bit. An `unsafe fn` stays `unsafe` in the
//! dispatcher. The module's `use` items that every copy shares come along
//! into the dispatcher, for its signatures.
//!
//! One list serves every architecture: each copy exists only where its
//! features do (`#[cfg(any(target_arch = "x86", target_arch = "x86_64"))]`
//! for `"avx2"`, `#[cfg(target_arch = "aarch64")]` for `"neon"`), with its
//! check, and the fallback is there everywhere. A `conditional` copy's own
//! `cfg` applies on top.
//!
//! ```
//! #[unsafe_target_feature::target_feature_dispatch("avx2", "neon")]
//! pub mod sum {
//!     pub fn sum(values: &[u32]) -> u32 {
//!         values.iter().fold(0, |a, &b| a.wrapping_add(b))
//!     }
//! }
//!
//! fn main() {
//!     assert_eq!(sum::sum(&[1, 2, 3]), 6);
//! }
//! ```
//!
//! A public function that the dispatcher cannot call in every copy is a
//! compile error at its name that says why: a `const` or `async` function,
//! one that returns `impl Trait`, one whose signature names an item defined in
//! the module (each copy has its own), and one marked `for_target_feature`.
//! A feature is accepted where the compiler that builds the crate both
//! enables it in `target_feature` and detects it at run time, without a
//! feature gate; any other, or a list that mixes architectures, is an error
//! at its literal, which for a feature of a later Rust names that version.
//! The x86-64 levels `"x86-64-v2"`, `"x86-64-v3"` and `"x86-64-v4"` stand
//! for their features, alone or in a list (`"x86-64-v2,aes"`), in a copy
//! named after the level (`sum_x86_64_v3`), from Rust 1.69 on (v4 from 1.89);
//! on an older compiler a level is an error that names the features it lacks.
//! Private functions, nested modules and other items are in the copies only. Detection needs the
//! standard library: on a target without it (`target_os = "none"`) the
//! expansion is an error that points to `unsafe_target_feature_specialize`.
//!
//! The two macros below are the layer it is built on, for code that checks
//! the processor itself.
//!
//! # `#[unsafe_target_feature("...")]`
//!
//! On a function, an `impl` block (inherent or trait impl) or an inline
//! module. Each safe function concerned becomes a safe `#[inline(always)]`
//! function with the same name and signature whose body holds an `unsafe`
//! inner function carrying `#[target_feature(enable = "...")]` and your
//! block, and ends with a call of it. A function that is already `unsafe`
//! only gains the `target_feature` attribute. In a module, functions, impl
//! blocks and nested modules are rewritten and every other item is kept as
//! written.
//!
//! ```
//! #[cfg(target_arch = "x86_64")]
//! mod simd {
//!     use core::arch::x86_64::*;
//!     use unsafe_target_feature::unsafe_target_feature;
//!
//!     /// Sum of four `i32` lanes at a time.
//!     #[unsafe_target_feature("sse2")]
//!     pub fn sum(values: &[i32]) -> i32 {
//!         let mut lanes = _mm_setzero_si128();
//!         let chunks = values.chunks_exact(4);
//!         let tail: i32 = chunks.remainder().iter().sum();
//!         for chunk in chunks {
//!             let v = _mm_loadu_si128(chunk.as_ptr() as *const __m128i);
//!             lanes = _mm_add_epi32(lanes, v);
//!         }
//!         let mut out = [0i32; 4];
//!         _mm_storeu_si128(out.as_mut_ptr() as *mut __m128i, lanes);
//!         out.iter().sum::<i32>() + tail
//!     }
//!
//!     #[derive(Clone, Copy, Debug, PartialEq)]
//!     pub struct I32x4(pub [i32; 4]);
//!
//!     // Methods with any receiver, in inherent and trait impls alike.
//!     #[unsafe_target_feature("sse2")]
//!     impl core::ops::Add for I32x4 {
//!         type Output = I32x4;
//!         fn add(self, rhs: I32x4) -> I32x4 {
//!             let mut out = [0i32; 4];
//!             let a = _mm_loadu_si128(self.0.as_ptr() as *const __m128i);
//!             let b = _mm_loadu_si128(rhs.0.as_ptr() as *const __m128i);
//!             _mm_storeu_si128(out.as_mut_ptr() as *mut __m128i, _mm_add_epi32(a, b));
//!             I32x4(out)
//!         }
//!     }
//! }
//!
//! fn main() {
//!     #[cfg(target_arch = "x86_64")]
//!     if is_x86_feature_detected!("sse2") {
//!         assert_eq!(simd::sum(&[1, 2, 3, 4, 5]), 15);
//!         let v = simd::I32x4([1, 2, 3, 4]) + simd::I32x4([10, 20, 30, 40]);
//!         assert_eq!(v, simd::I32x4([11, 22, 33, 44]));
//!     }
//! }
//! ```
//!
//! The literal is passed unchanged to `target_feature`, so it may name
//! several features: `#[unsafe_target_feature("avx2,fma")]`.
//!
//! A method that uses `self` or `Self` takes the attribute through its impl
//! block, not on its own: the macro then sees the method alone and cannot
//! declare its inner function for the self type.
//!
//! # `#[unsafe_target_feature_specialize(...)]`
//!
//! On an inline module: one copy of the module per argument, each named
//! after the module and the argument's features (`simd` with `"avx2"` gives
//! `simd_avx2`; `"avx2,fma"` gives `simd_avx2_fma`; a dot becomes `_`, so
//! `"sse4.1"` gives `simd_sse4_1`) and rewritten as by
//! `unsafe_target_feature` with that argument's literal. An argument written
//! `conditional("feature", predicate)` gives a copy under
//! `#[cfg(predicate)]`, for features that only some compilers know. Use a
//! condition your crate declares, such as a Cargo feature
//! (`[features] avx512 = []` in `Cargo.toml`, and
//! `conditional("avx512f", feature = "avx512")`): an undeclared `cfg` name
//! draws an `unexpected cfg condition name` warning from Rust 1.80 on.
//!
//! ## `#[for_target_feature("...")]`
//!
//! An item directly inside the specialized module that carries
//! `#[for_target_feature("avx2")]` is kept, without that attribute, only in
//! the copies whose features include `avx2`; with several such attributes,
//! it needs all of them. This is how the copies differ, for instance in
//! their vector width. The attribute is not a macro of its own: it means
//! something only there.
//!
//! ```
//! #[cfg(target_arch = "x86_64")]
//! mod kernels {
//!     use unsafe_target_feature::unsafe_target_feature_specialize;
//!
//!     // The `avx512` Cargo feature turns on the AVX-512 copy (Rust 1.89 and later).
//!     #[unsafe_target_feature_specialize("sse2", "avx2", conditional("avx512f", feature = "avx512"))]
//!     pub mod sum {
//!         #[for_target_feature("sse2")]
//!         pub const LANES: usize = 4;
//!         #[for_target_feature("avx2")]
//!         pub const LANES: usize = 8;
//!         #[for_target_feature("avx512f")]
//!         pub const LANES: usize = 16;
//!
//!         /// Written once; compiled once per copy with its features.
//!         pub fn sum(values: &[u32]) -> u32 {
//!             let mut lanes = [0u32; LANES];
//!             let chunks = values.chunks_exact(LANES);
//!             let tail = chunks.remainder().iter().fold(0u32, |a, &b| a.wrapping_add(b));
//!             for chunk in chunks {
//!                 for (lane, &v) in lanes.iter_mut().zip(chunk) {
//!                     *lane = lane.wrapping_add(v);
//!                 }
//!             }
//!             lanes.iter().fold(tail, |a, &b| a.wrapping_add(b))
//!         }
//!     }
//! }
//!
//! fn main() {
//!     #[cfg(target_arch = "x86_64")]
//!     {
//!         use kernels::*;
//!         let values: Vec<u32> = (1..=1000).collect();
//!         // Check once, then call the best copy.
//!         let total = if is_x86_feature_detected!("avx2") {
//!             assert_eq!(sum_avx2::LANES, 8);
//!             sum_avx2::sum(&values)
//!         } else {
//!             assert_eq!(sum_sse2::LANES, 4);
//!             sum_sse2::sum(&values)
//!         };
//!         assert_eq!(total, 500_500);
//!     }
//! }
//! ```
//!
//! # Limit: `Self::` in a method signature
//!
//! A method's inner function is the method of an inner trait declared inside
//! the outer method, and `Self` in that trait's declaration is the trait's
//! own `Self`. A signature that names an associated item through `Self`, as
//! in `fn add(self, rhs: S) -> Self::Output` in `impl Add for S`, therefore
//! does not resolve, and the compiler says so at your `Self::Output`:
//!
//! ```compile_fail,E0220
//! use unsafe_target_feature::unsafe_target_feature;
//!
//! pub struct S(u32);
//!
//! #[unsafe_target_feature("sse2")]
//! impl core::ops::Add for S {
//!     type Output = S;
//!     fn add(self, rhs: S) -> Self::Output {
//!         S(self.0 + rhs.0)
//!     }
//! }
//! # fn main() {}
//! ```
//!
//! Write the concrete type instead: `fn add(self, rhs: S) -> S`. For the same
//! reason a method that returns `impl Trait` compiles through its impl block
//! only from Rust 1.75 on, where traits may declare such methods.
//!
//! # The body is an unsafe context
//!
//! Your block ends up inside an `unsafe fn`, so under the default lints it
//! may do whatever an `unsafe` block may, with no `unsafe` written:
//!
//! ```
//! use unsafe_target_feature::unsafe_target_feature;
//!
//! // Reads out of bounds when `p` points at fewer than 1001 bytes.
//! #[unsafe_target_feature("sse2")]
//! fn peek(p: *const u8) -> u8 {
//!     *p.add(1000)
//! }
//! # fn main() { assert_eq!(peek([7u8; 1001].as_ptr()), 7); }
//! ```
//!
//! To keep such work visible, deny `unsafe_op_in_unsafe_fn`, or use edition
//! 2024, where it warns by default; then each unsafe operation needs its own
//! `unsafe` block:
//!
//! ```compile_fail,E0133
//! #![deny(unsafe_op_in_unsafe_fn)]
//! use unsafe_target_feature::unsafe_target_feature;
//!
//! #[unsafe_target_feature("sse2")]
//! fn peek(p: *const u8) -> u8 {
//!     *p.add(1000) // error: dereference of raw pointer is unsafe and requires unsafe block
//! }
//! # fn main() {}
//! ```
//!
//! Under that lint Rust 1.63 also counts every intrinsic call as an unsafe
//! operation; from Rust 1.87 on, only intrinsics that take a pointer are.
//!
//! # The `unsafe_code` lint
//!
//! The `unsafe` block in which a rewritten function calls its inner function
//! points at the attribute's literal, so the `unsafe_code` lint reports it
//! there: under `#![forbid(unsafe_code)]` or `#![deny(unsafe_code)]`,
//! `#[unsafe_target_feature(...)]` and each copy of
//! `#[unsafe_target_feature_specialize(...)]` is the error "usage of an
//! `unsafe` block" at its literal, and `#[allow(unsafe_code)]` on the
//! annotated item permits it where the lint is denied.
//! `#[target_feature_dispatch(...)]` checks the processor itself, so nothing
//! of its expansion is reported.
//!
//! ```compile_fail
//! #![forbid(unsafe_code)]
//! use unsafe_target_feature::unsafe_target_feature;
//!
//! #[unsafe_target_feature("sse2")] // error: usage of an `unsafe` block
//! pub fn sum(values: &[u32]) -> u32 {
//!     values.iter().sum()
//! }
//! # fn main() {}
//! ```
//!
//! # Errors
//!
//! Everything the rewriting cannot express is reported as a compiler error
//! at the offending token: a `const` or `async` function, one with an ABI
//! (`extern "C"`) or C variadics, a parameter pattern other than a name or
//! `_` (such as `(a, b): (u8, u8)`), a `self` parameter with an explicit
//! type, an attribute on the function other than doc comments, `inline`,
//! `cfg`, `allow`, `deny`, `test` and `rustfmt::skip`, a `default` or
//! `unsafe` impl block, an item other than a function, impl block or
//! module, and a malformed argument. A function that
//! is already `unsafe` is exempt from all of these: it only gains the
//! attribute.

#![forbid(unsafe_op_in_unsafe_fn)]
// Examples are written warning-free for 1.63 and current compilers alike.
// They use a Cargo feature `avx512` that the user's crate declares, not this
// one; 1.63 does not know that lint's name.
#![doc(test(attr(deny(warnings), allow(unknown_lints, unexpected_cfgs))))]

// The README's examples run as doc tests.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
mod readme {}

extern crate proc_macro;

// The bridge, optimised where the build script could compile it as a
// library of its own (see src/bridge/mod.rs). The crate's unit tests test
// the same files as a module, and rustdoc, which cargo does not tell where
// the library is, reads them as one.
#[cfg(any(test, doc, doctest, not(tf_bridge_library)))]
mod bridge;
#[cfg(not(any(test, doc, doctest, not(tf_bridge_library))))]
extern crate unsafe_target_feature_bridge as bridge;
mod engine;

use engine::ENGINE;
use proc_macro::TokenStream;

/// Compiles a function, the methods of an impl block, or the functions and
/// impl blocks of a module with the given target features, behind safe
/// signatures. See the [crate documentation](crate).
#[proc_macro_attribute]
pub fn unsafe_target_feature(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(&ENGINE, bridge::Entry::UnsafeTargetFeature, args, item)
}

/// Emits one copy of a module per argument, each compiled with that
/// argument's target features and holding only the items that its
/// `#[for_target_feature("...")]` marks allow. See the
/// [crate documentation](crate).
#[proc_macro_attribute]
pub fn unsafe_target_feature_specialize(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(&ENGINE, bridge::Entry::UnsafeTargetFeatureSpecialize, args, item)
}

/// Emits the copies of a module that `unsafe_target_feature_specialize`
/// would, a fallback copy compiled without target features, and in the
/// module's place a dispatcher whose functions call the first copy that the
/// processor supports: the way in, with no `unsafe` written. See the
/// [crate documentation](crate).
#[proc_macro_attribute]
pub fn target_feature_dispatch(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(&ENGINE, bridge::Entry::TargetFeatureDispatch, args, item)
}
