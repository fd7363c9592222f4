#[target_feature_dispatch("rtm")]
pub mod not_stable {
    pub fn two() -> u8 {
        2
    }
}
