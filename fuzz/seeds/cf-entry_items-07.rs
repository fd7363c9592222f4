#[unsafe_target_feature("avx2")]
pub type Alias = u32;
