#[unsafe_target_feature("avx2")]
#[must_use]
pub fn parameter_before_attribute((a, b): (u8, u8), [c]: [u8; 1]) -> u8 {
    a + b + c
}
