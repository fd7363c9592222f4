#[unsafe_target_feature_specialize("sse2,avx2", "sse2, avx2")]
pub mod spaced {}
