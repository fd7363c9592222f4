#[unsafe_target_feature("avx2")]
pub fn attribute_on_wildcard(x: u32, #[allow(unused)] _: u32) -> u32 {
    x
}
