#[unsafe_target_feature("sse2")]
pub fn body(x: u32) -> u32 {
    x + "one"
}
