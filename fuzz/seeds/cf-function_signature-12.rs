#[unsafe_target_feature("avx2")]
pub fn by_mutable_value(mut self) {}
