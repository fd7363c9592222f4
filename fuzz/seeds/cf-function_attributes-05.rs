#[unsafe_target_feature("avx2")]
#[warn(unused)]
pub fn warn() {}
