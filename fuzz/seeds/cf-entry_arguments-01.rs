#[unsafe_target_feature]
pub fn no_parentheses() {}
