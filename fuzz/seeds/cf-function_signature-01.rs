#[unsafe_target_feature("avx2")]
pub const fn constant() {}
