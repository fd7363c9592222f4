#[unsafe_target_feature("avx2")]
pub struct NotAFunction;
