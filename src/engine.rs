//! The engine's two entry points (engine/abi/abi.h). They are declared here
//! and not in the bridge, so that the only reference to the engine's archive
//! is in the macro crate's own code, which the linker reads before the
//! archive; a bridge built as a library of its own comes after it. Their
//! types are the bridge's `Expand` and `Free`, which `ENGINE` holds them as,
//! so the compiler checks these declarations against those.

use std::os::raw::c_int;

use crate::bridge::{Callbacks, Engine};

extern "C" {
    fn tf_abi_expand(
        entry: u32,
        request: *const u8,
        request_size: usize,
        bridge: *const Callbacks,
        response: *mut *mut u8,
        response_size: *mut usize,
    ) -> c_int;
    fn tf_abi_free(response: *mut u8);
}

pub const ENGINE: Engine = Engine { expand: tf_abi_expand, free: tf_abi_free };
