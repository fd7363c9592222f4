#[unsafe_target_feature_specialize(conditional("avx2", any()))]
pub mod refused_in_unused_copy {
    pub fn refused((a, b): (u8, u8)) -> u8 {
        a + b
    }
}
