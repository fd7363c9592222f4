#[unsafe_target_feature_specialize("sse2")]
fn function() {}
