#[target_feature_dispatch("avx2,fma", "neon", "aes", "sse2")]
pub mod portable {
    pub fn seven() -> u8 {
        7
    }
}
