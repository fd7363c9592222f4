#[target_feature_dispatch("avx2", "sse2")]
pub mod labels {
    pub fn name(id: u32) -> u32 {
        id
    }

    pub fn fine() -> u32 {
        1
    }
}
