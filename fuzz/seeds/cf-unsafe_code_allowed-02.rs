#[unsafe_target_feature("avx2")]
#[allow(unsafe_code)]
pub fn after(x: u32) -> u32 {
    x
}
