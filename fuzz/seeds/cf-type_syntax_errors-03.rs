#[unsafe_target_feature_specialize("sse2", "avx2")]
pub mod copies {
    pub fn returned(x: u8) -> [u8; 2 *] {
        [x, x]
    }
}
