#[unsafe_target_feature("avx2")]
impl Lanes {
    fn unused_associated() -> u32 {
        1
    }
}
