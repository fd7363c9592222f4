#[unsafe_target_feature("avx2")]
#[target_feature(enable = "avx")]
pub fn own_target_feature() {}
