#[unsafe_target_feature("avx2", "sse2")]
pub fn two() {}
