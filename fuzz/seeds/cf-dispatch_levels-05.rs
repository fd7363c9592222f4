#[target_feature_dispatch("x86-64-v2,neon")]
pub mod two_architectures {
    pub fn three() -> u8 {
        3
    }
}
