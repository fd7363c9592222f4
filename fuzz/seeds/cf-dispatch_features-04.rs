#[target_feature_dispatch("avx2,")]
pub mod empty_name {
    pub fn four() -> u8 {
        4
    }
}
