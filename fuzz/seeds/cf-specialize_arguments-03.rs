#[unsafe_target_feature_specialize("sse2",, "avx2")]
pub mod double_comma {}
