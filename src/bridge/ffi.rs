//! The engine's C ABI (engine/abi/abi.h).

use std::os::raw::c_int;

extern "C" {
    fn tf_abi_expand(
        entry: u32,
        request: *const u8,
        request_size: usize,
        response: *mut *mut u8,
        response_size: *mut usize,
    ) -> c_int;
    fn tf_abi_free(response: *mut u8);
}

pub const ENTRY_UNSAFE_TARGET_FEATURE: u32 = 0;
pub const ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE: u32 = 1;

/// A response buffer owned by the engine, released on drop.
pub struct EngineBuffer {
    data: *mut u8,
    size: usize,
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
        unsafe { tf_abi_free(self.data) }
    }
}

pub fn expand(entry: u32, request: &[u8]) -> Result<EngineBuffer, String> {
    let mut data: *mut u8 = std::ptr::null_mut();
    let mut size: usize = 0;
    // Safety: the request slice outlives the call; the engine writes only
    // through the two out-pointers and lets no exception escape.
    let status = unsafe { tf_abi_expand(entry, request.as_ptr(), request.len(), &mut data, &mut size) };
    match status {
        0 if !data.is_null() => Ok(EngineBuffer { data, size }),
        0 => Err("the engine returned no response".to_string()),
        1 => Err("the engine ran out of memory".to_string()),
        2 => Err(format!("the engine does not know entry {}", entry)),
        other => Err(format!("the engine returned status {}", other)),
    }
}
