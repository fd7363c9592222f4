#[unsafe_target_feature("avx2")]
default unsafe impl Sync for C {}
