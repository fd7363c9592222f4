#[unsafe_target_feature_specialize("sse2")]
unsafe impl Send for Derived {}
