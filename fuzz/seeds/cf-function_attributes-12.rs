#[unsafe_target_feature("avx2")]
#[rustfmt::skip(x)]
pub fn list_rustfmt_skip() {}
