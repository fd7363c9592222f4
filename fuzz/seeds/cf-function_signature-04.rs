#[unsafe_target_feature("avx2")]
async extern "C" fn async_before_abi() {}
