#[unsafe_target_feature_specialize(conditional)]
pub mod keyword_alone {}
