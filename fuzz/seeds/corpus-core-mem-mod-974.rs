#[unsafe_target_feature("avx2,fma")]
pub fn drop<T>(_x: T) {}
