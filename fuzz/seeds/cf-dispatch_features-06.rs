#[target_feature_dispatch("neon", "aes,avx2,neon")]
pub mod blamed {
    pub fn six() -> u8 {
        6
    }
}
