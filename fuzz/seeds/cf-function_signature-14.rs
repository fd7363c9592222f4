#[unsafe_target_feature("avx2")]
pub fn explicit_type_first(self: Box<Self>) {}
