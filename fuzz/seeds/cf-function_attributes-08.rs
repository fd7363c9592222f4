#[unsafe_target_feature("avx2")]
#[allow]
pub fn bare_allow() {}
