#[unsafe_target_feature("avx2")]
#[inline = "always"]
pub fn inline_name_value() {}
