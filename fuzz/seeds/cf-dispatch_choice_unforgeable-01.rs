#[target_feature_dispatch("avx2")]
pub mod local {
    pub fn double(a: u32) -> u32 {
        a.wrapping_mul(2)
    }
}
