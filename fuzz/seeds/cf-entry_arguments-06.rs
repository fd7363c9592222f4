#[unsafe_target_feature(b"avx2")]
pub fn byte_string() {}
