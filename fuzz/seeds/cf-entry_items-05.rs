#[unsafe_target_feature("avx2")]
pub const CONSTANT: u32 = 1;
