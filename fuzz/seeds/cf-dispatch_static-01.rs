#[target_feature_dispatch(dispatcher = "static", "avx2,fma", "neon", "sse2")]
pub mod sum {
    pub fn sum(values: &[u32]) -> u32 {
        values.iter().fold(0, |a, &b| a.wrapping_add(b))
    }
}
