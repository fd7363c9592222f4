#[unsafe_target_feature_specialize(-1)]
pub mod negative_number {}
