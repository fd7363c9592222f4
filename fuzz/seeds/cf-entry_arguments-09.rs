#[unsafe_target_feature(-1)]
pub fn negative_number() {}
