#[unsafe_target_feature("avx2")]
#[must_use]
pub fn must_use() -> u32 {
    1
}
