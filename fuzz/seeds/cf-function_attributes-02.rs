#[unsafe_target_feature("avx2")]
#[inline(never)]
pub fn inline_never() {}
