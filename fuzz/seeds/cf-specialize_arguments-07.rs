#[unsafe_target_feature_specialize("sse2", 1)]
pub mod number {}
