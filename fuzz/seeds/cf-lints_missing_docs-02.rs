#[unsafe_target_feature("avx2")]
pub fn undocumented_function() {}
