#[target_feature_dispatch("x86-64-v4", conditional("x86-64-v2,aes", feature = "never"), "x86-64-v3,avx2")]
pub mod with_more {
    pub fn one() -> u8 {
        1
    }
}
