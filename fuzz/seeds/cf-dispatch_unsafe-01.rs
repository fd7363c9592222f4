#[target_feature_dispatch("avx2", "sse2")]
pub mod raw {
    /// The value behind `p`, which must be valid for reads.
    pub unsafe fn read(p: *const u32) -> u32 {
        *p
    }
}
