#[unsafe_target_feature_specialize("sse2", conditional("avx2", target_arch = "x86_64"))]
mod simd {
    #[for_target_feature("sse2")]
    const LANES: usize = 4;
    #[for_target_feature("avx2")]
    const LANES: usize = 8;

    pub fn lanes() -> usize {
        LANES
    }
}
