#[unsafe_target_feature("avx2")]
/// A documented struct.
pub struct Documented;
