//! The macros of engine/abi/macro_table.h, read at compile time as wire.rs
//! reads the wire numbers: each macro's name and entry number. The crate
//! root registers a `#[proc_macro_attribute]` per name and hands its list to
//! `check_registered`, so the build stops where the list and the table
//! disagree.

use super::wire;

const TABLE: &str = include_str!("../../engine/abi/macro_table.h");

// `TF_MACRO(NAME, CONSTANT, CODE, ARGUMENTS)`: the code is field 2.
const MACROS: wire::Entries = wire::entries(TABLE.as_bytes(), b"TF_MACRO(", 2);

/// A macro of the table.
#[derive(Clone, Copy)]
pub struct Macro {
    pub name: &'static str,
    /// Its entry number for `tf_abi_expand`.
    pub code: u32,
}

impl Macro {
    /// The macro of that name in the table; a name missing from it stops
    /// the build.
    pub const fn named(name: &'static str) -> Macro {
        match wire::find(TABLE, &MACROS, name) {
            Some(code) => Macro { name, code },
            None => panic!("a macro of src/lib.rs is missing from engine/abi/macro_table.h"),
        }
    }
}

/// Stops the build unless `names`, the macros that the crate registers, are
/// the table's, each once.
pub const fn check_registered(names: &[&'static str]) {
    let mut i = 0;
    while i < names.len() {
        Macro::named(names[i]);
        let mut j = i + 1;
        while j < names.len() {
            if Macro::named(names[j]).code == Macro::named(names[i]).code {
                panic!("src/lib.rs registers a macro twice")
            }
            j += 1;
        }
        i += 1;
    }
    if names.len() != MACROS.1 {
        panic!("a macro of engine/abi/macro_table.h has no #[proc_macro_attribute] in src/lib.rs")
    }
}
