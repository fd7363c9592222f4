#[unsafe_target_feature("avx2")]
pub extern "C" fn with_abi() {}
