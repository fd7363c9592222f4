#[unsafe_target_feature_specialize(conditional(all(), "avx2"))]
pub mod predicate_first {}
