#[target_feature_dispatch("avx2", "sse2+avx")]
pub mod bad_name {
    pub fn five() -> u8 {
        5
    }
}
