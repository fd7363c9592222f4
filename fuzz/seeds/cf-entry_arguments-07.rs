#[unsafe_target_feature('a')]
pub fn character() {}
