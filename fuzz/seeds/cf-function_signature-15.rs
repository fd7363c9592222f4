#[unsafe_target_feature("avx2")]
pub fn receiver_before_pattern(&self, (a, b): (u8, u8)) {}
