#[unsafe_target_feature_specialize("sse2")]
pub mod two_literals_mark {
    #[for_target_feature("sse2", "avx2")]
    pub const A: u8 = 0;
}
