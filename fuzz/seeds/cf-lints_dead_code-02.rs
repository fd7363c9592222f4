#[unsafe_target_feature("avx2")]
fn unused_in_module(values: &[u32]) -> u32 {
    values.iter().sum()
}
