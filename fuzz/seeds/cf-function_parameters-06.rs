#[unsafe_target_feature("avx2")]
pub fn parenthesized((x): u32) -> u32 {
    x
}
