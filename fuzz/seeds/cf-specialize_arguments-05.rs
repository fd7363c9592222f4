#[unsafe_target_feature_specialize("sse2" conditional("avx2", all()))]
pub mod missing_comma_before_keyword {}
