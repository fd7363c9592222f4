#[unsafe_target_feature_specialize("sse2")]
pub mod dropped_before_malformed {
    #[for_target_feature("avx2")]
    #[for_target_feature(1)]
    pub const A: u8 = 0;

    pub const B: u8 = 1;
}
