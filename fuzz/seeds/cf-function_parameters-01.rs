#[unsafe_target_feature("avx2")]
pub fn tuple((a, b): (u32, u32)) -> u32 {
    a + b
}
