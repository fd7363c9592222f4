#[unsafe_target_feature("avx2")]
pub fn attribute_first(#[allow(unused)] &self) {}
