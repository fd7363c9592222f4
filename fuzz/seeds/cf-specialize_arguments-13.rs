#[unsafe_target_feature_specialize("sse2", conditional, "avx2")]
pub mod keyword_then_comma {}
