#[unsafe_target_feature_specialize("sse2", "sse4.1", "x86-64")]
pub mod simd {
    pub fn accepted() -> u8 {
        1
    }
}
