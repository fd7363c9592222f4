#[unsafe_target_feature_specialize("sse2")]
pub(crate) trait Marker {}
