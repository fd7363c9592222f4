#[unsafe_target_feature("avx2")]
unsafe impl Send for A {}
