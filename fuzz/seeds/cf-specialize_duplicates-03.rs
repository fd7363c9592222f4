#[unsafe_target_feature_specialize("avx2", conditional("avx2", any()))]
pub mod kept_apart {}
