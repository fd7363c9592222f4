#[unsafe_target_feature("avx2")]
#[inline(always, never)]
pub fn inline_list() {}
