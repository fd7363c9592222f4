#[unsafe_target_feature("avx2")]
pub fn no_receiver(x: u32) -> u32 {
    x
}
