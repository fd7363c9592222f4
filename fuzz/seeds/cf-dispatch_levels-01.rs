#[target_feature_dispatch("x86-64-v3", "x86-64-v2")]
pub mod levels {
    // A mark names a feature of the level: `popcnt` is in both copies, `avx2` in the v3 copy alone.
    #[for_target_feature("popcnt")]
    fn ones(x: u64) -> u32 {
        x.count_ones()
    }
    #[for_target_feature("")]
    fn ones(x: u64) -> u32 {
        (0..64).map(|i| (x >> i) as u32 & 1).sum()
    }
    #[for_target_feature("avx2")]
    #[allow(dead_code)]
    const WIDE: bool = true;

    pub fn popcount(x: u64) -> u32 {
        ones(x)
    }
}
