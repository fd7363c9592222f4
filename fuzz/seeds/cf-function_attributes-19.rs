#[unsafe_target_feature("avx2")]
pub fn from_macro() { $(#![$a])* }
