#[unsafe_target_feature("avx2")]
pub fn reference(&x: &u32) -> u32 {
    x
}
