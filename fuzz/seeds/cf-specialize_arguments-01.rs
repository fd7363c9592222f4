#[unsafe_target_feature_specialize(,)]
pub mod lone_comma {}
