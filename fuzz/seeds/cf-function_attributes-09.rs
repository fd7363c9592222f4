#[unsafe_target_feature("avx2")]
#[deny]
pub fn bare_deny() {}
