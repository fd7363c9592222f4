#[unsafe_target_feature_specialize("avx2", "avx2,\tfma")]
pub mod tabbed {}
