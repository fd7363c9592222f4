#[unsafe_target_feature("avx2")]
pub fn attribute_on_identifier(#[allow(unused_variables)] x: u32) {}
