#[unsafe_target_feature_specialize("sse2", "avx2")]
pub mod kernels {
    #[for_target_feature("avx2")]
    pub const WIDE: bool = true;
    #[for_target_feature("sse2")]
    pub const WIDE: bool = false;
    pub fn first(values: &[u32]) -> Option<u32> {
        values.first().copied()
    }
}
