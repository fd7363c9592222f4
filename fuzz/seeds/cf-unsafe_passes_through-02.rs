#[unsafe_target_feature("avx2")]
pub unsafe extern "C" fn with_abi(x: u32) -> u32 {
    x
}
