#[unsafe_target_feature_specialize("sse2")]
#[derive(Clone, Copy)]
pub struct Marked;
