#[unsafe_target_feature("avx2")]
#[doc]
pub fn bare_doc() {}
