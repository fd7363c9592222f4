#[unsafe_target_feature("avx2")]
#[derive(Clone)]
pub struct Derived;
