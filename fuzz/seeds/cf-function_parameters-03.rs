#[unsafe_target_feature("avx2")]
pub fn slice([a, b]: [u8; 2]) -> u8 {
    a ^ b
}
