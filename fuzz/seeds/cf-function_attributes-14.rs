#[unsafe_target_feature("avx2")]
#[rustfmt::skip::more]
pub fn longer_path() {}
