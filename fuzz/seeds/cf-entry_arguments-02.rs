#[unsafe_target_feature()]
pub fn empty_parentheses() {}
