#[unsafe_target_feature_specialize("sse2")]
impl Marked {}
