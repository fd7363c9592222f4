// The crate's documentation is the README, one manual whose examples run as
// doc tests.
#![doc = include_str!("../README.md")]
#![forbid(unsafe_op_in_unsafe_fn)]
// Examples are written warning-free for 1.63 and current compilers alike.
// They use a Cargo feature `avx512` that the user's crate declares, not this
// one; 1.63 does not know that lint's name.
#![doc(test(attr(deny(warnings), allow(unknown_lints, unexpected_cfgs))))]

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

// A `#[proc_macro_attribute]` for each macro of engine/abi/macro_table.h,
// each with its docs. The build stops where this list and the table
// disagree, in a name or in the number of macros.
macro_rules! macros {
    ($($(#[$attr:meta])* fn $name:ident;)*) => {
        $(
            $(#[$attr])*
            #[proc_macro_attribute]
            pub fn $name(args: TokenStream, item: TokenStream) -> TokenStream {
                const CALLED: bridge::Macro = bridge::Macro::named(stringify!($name));
                bridge::expand(&ENGINE, CALLED, args, item)
            }
        )*
        const _: () = bridge::check_registered(&[$(stringify!($name)),*]);
    };
}

macros! {
    /// Compiles a function, the methods of an impl block, or the functions and
    /// impl blocks of a module with the given target features, behind safe
    /// signatures. See the [crate documentation](crate).
    fn unsafe_target_feature;

    /// Emits one copy of a module per argument, each compiled with that
    /// argument's target features and holding only the items that its
    /// `#[for_target_feature("...")]` marks allow. See the
    /// [crate documentation](crate).
    fn unsafe_target_feature_specialize;

    /// Emits the copies of a module that `unsafe_target_feature_specialize`
    /// would, a fallback copy compiled without target features, and in the
    /// module's place a dispatcher whose functions call the first copy that the
    /// processor supports: the way in, with no `unsafe` written. See the
    /// [crate documentation](crate).
    fn target_feature_dispatch;
}
