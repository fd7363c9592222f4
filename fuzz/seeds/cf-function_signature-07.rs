#[unsafe_target_feature("avx2")]
pub fn variadic(x: u32, ...) {}
