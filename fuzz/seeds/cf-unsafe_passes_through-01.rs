#[unsafe_target_feature("avx2")]
#[must_use]
pub unsafe fn pattern_and_rejected_attribute((a, b): (u32, u32)) -> u32 {
    a + b
}
