#[unsafe_target_feature("avx2")]
pub fn free(values: &[u32]) -> u32 {
    values.iter().sum()
}
