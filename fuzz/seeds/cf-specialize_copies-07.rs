#[unsafe_target_feature_specialize("sse2", "avx2")]
pub mod identifier_mark {
    #[for_target_feature(avx2)]
    pub const A: u8 = 0;
}
