#[unsafe_target_feature("avx2")]
pub fn tuple_element(x: (u8, ::)) -> u8 {
    x.0
}
