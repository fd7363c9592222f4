#[unsafe_target_feature("avx2",)]
pub fn trailing_comma() {}
