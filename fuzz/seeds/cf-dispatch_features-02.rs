#[target_feature_dispatch("avx512fp16")]
pub mod too_new {
    pub fn two() -> u8 {
        2
    }
}
