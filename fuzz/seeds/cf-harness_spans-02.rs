#[unsafe_target_feature("sse2")]
pub fn signature(x: Missing) -> u32 {
    0
}
