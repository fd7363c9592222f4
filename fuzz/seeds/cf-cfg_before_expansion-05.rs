#[unsafe_target_feature(3)]
pub fn inner() {}
