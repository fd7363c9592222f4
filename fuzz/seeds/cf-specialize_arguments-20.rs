#[unsafe_target_feature_specialize(sse2)]
pub fn not_a_module() {}
