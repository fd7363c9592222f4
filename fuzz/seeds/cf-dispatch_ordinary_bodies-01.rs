#[target_feature_dispatch("avx2")]
pub mod bytes {
    #[for_target_feature("avx2")]
    fn peek(p: *const u8) -> u8 {
        *p
    }

    #[for_target_feature("")]
    fn peek(p: *const u8) -> u8 {
        // Safety: `first` passes a pointer to its first byte.
        unsafe { *p }
    }

    pub fn first(bytes: &[u8; 1]) -> u8 {
        peek(bytes.as_ptr())
    }
}
