#[unsafe_target_feature("avx2")]
/// Documented.
#[inline]
#[allow(unused)]
#[cold]
#[must_use]
pub fn after_accepted() {}
