#[unsafe_target_feature("avx2")]
pub fn rebuilt_body() -> u32 {
    1
}
