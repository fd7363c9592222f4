#[unsafe_target_feature]
pub fn missing() {}
