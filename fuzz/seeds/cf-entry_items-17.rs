#[unsafe_target_feature_specialize("sse2", "avx2")]
pub unsafe fn unsafe_function() {}
