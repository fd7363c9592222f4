#[unsafe_target_feature("avx2")]
pub fn array_length(x: [u8; +]) -> u8 {
    x[0]
}
