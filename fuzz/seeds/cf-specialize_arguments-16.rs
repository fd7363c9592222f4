#[unsafe_target_feature_specialize(conditional())]
pub mod empty_condition {}
