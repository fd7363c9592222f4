#[unsafe_target_feature_specialize("sse2", "avx2")]
mod simd {
    pub fn two() -> u32 {
        2
    }
}
