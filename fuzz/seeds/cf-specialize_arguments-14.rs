#[unsafe_target_feature_specialize(conditional["avx2", all()])]
pub mod keyword_then_brackets {}
