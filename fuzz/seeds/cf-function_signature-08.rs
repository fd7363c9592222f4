#[unsafe_target_feature("avx2")]
pub extern "C" fn abi_before_parameters((a, b): (u32, u32)) {}
