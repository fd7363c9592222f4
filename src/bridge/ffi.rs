//! The engine's C ABI (engine/abi/abi.h). Its two entry points reach the
//! bridge as pointers from the macro crate, which declares them (src/engine.rs):
//! the bridge may be a library of its own, linked before the engine's archive,
//! and so holds no reference to the archive's symbols.

use std::os::raw::{c_int, c_void};

use super::wire;

/// The signatures that cross the C ABI, as engine/abi/abi.h declares them
/// (the bridge's tests read the header and compare): `tf_abi_expand`,
/// `tf_abi_free`, and each callback of `tf_bridge`.
pub type Expand = unsafe extern "C" fn(
    entry: u32,
    request: *const u8,
    request_size: usize,
    bridge: *const Callbacks,
    response: *mut *mut u8,
    response_size: *mut usize,
) -> c_int;
pub type Free = unsafe extern "C" fn(response: *mut u8);
pub type Answer = extern "C" fn(context: *mut c_void, handle: u32, answer: *mut *const u8, size: *mut usize) -> c_int;

/// The callbacks through which the engine asks for what the request left
/// lazy; `tf_bridge` in abi.h.
#[repr(C)]
pub struct Callbacks {
    pub context: *mut c_void,
    pub group: Answer,
    pub text: Answer,
    pub group_head: Answer,
}

/// `tf_abi_expand` and `tf_abi_free`.
#[derive(Clone, Copy)]
pub struct Engine {
    pub expand: Expand,
    pub free: Free,
}

/// A response buffer owned by the engine, released on drop.
pub struct EngineBuffer {
    data: *mut u8,
    size: usize,
    free: Free,
}

impl EngineBuffer {
    pub fn bytes(&self) -> &[u8] {
        // Safety: the engine handed over `size` initialised bytes at `data`,
        // which stay valid until tf_abi_free.
        unsafe { std::slice::from_raw_parts(self.data, self.size) }
    }
}

impl Drop for EngineBuffer {
    fn drop(&mut self) {
        // Safety: `data` came from tf_abi_expand and is freed once.
        unsafe { (self.free)(self.data) }
    }
}

pub fn expand(engine: &Engine, entry: u32, request: &[u32], callbacks: &Callbacks) -> Result<EngineBuffer, String> {
    let mut data: *mut u8 = std::ptr::null_mut();
    let mut size: usize = 0;
    // Safety: the request and the callbacks outlive the call; the engine
    // reads `request.len() * 4` bytes, writes only through the two
    // out-pointers and lets no exception escape. The callbacks' context is
    // used by nothing else while the engine runs.
    let status = unsafe {
        (engine.expand)(entry, request.as_ptr() as *const u8, request.len() * 4, callbacks, &mut data, &mut size)
    };
    match status {
        wire::ABI_OK if !data.is_null() => Ok(EngineBuffer { data, size, free: engine.free }),
        wire::ABI_OK => Err("the engine returned no response".to_string()),
        wire::ABI_OUT_OF_MEMORY => Err("the engine ran out of memory".to_string()),
        wire::ABI_UNKNOWN_ENTRY => Err(format!("the engine does not know entry {}", entry)),
        other => Err(format!("the engine returned status {}", other)),
    }
}
