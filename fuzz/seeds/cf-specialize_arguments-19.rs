#[unsafe_target_feature_specialize(conditional("avx2" all()))]
pub mod no_comma_in_condition {}
