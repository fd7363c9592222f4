#[unsafe_target_feature_specialize(b"sse2")]
pub mod byte_string {}
