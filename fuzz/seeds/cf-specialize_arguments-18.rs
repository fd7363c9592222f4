#[unsafe_target_feature_specialize(conditional("avx2"))]
pub mod literal_alone {}
