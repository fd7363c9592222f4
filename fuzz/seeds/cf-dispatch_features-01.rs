#[target_feature_dispatch("avx2", "sse2,frobnicate")]
pub mod unknown {
    pub fn one() -> u8 {
        1
    }
}
