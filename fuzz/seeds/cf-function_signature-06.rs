#[unsafe_target_feature("avx2")]
pub extern fn with_bare_extern() {}
