#[unsafe_target_feature_specialize("sse2", "avx2", conditional("avx2,fma", all()), conditional("avx", any()))]
pub mod refused_item {
    pub fn refused((a, b): (u8, u8)) -> u8 {
        a + b
    }

    pub fn accepted() -> u8 {
        1
    }
}
