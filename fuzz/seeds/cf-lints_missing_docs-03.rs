#[unsafe_target_feature("avx2")]
pub fn documented_function() {}
