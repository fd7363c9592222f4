#[unsafe_target_feature_specialize(r#conditional("avx2", all()))]
pub mod raw_keyword {}
