#[unsafe_target_feature_specialize("sse2", "avx2")]
pub mod scan_order {
    #[for_target_feature("avx2")]
    #[for_target_feature(1)]
    pub const A: u8 = 0;
}
