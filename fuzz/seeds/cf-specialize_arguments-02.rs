#[unsafe_target_feature_specialize(, "sse2")]
pub mod leading_comma {}
