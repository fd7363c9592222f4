#[unsafe_target_feature("avx2")]
#[doc(hidden)]
pub fn list_doc() {}
