#[target_feature_dispatch("sse2,neon")]
pub mod two_architectures {
    pub fn three() -> u8 {
        3
    }
}
