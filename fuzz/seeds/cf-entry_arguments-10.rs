#[unsafe_target_feature(true)]
pub fn boolean() {}
