#[target_feature_dispatch("x86-64-v1", "x86_64_v3", "sse2")]
pub mod no_such_level {
    pub fn two() -> u8 {
        2
    }
}
