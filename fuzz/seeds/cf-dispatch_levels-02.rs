#[target_feature_dispatch("x86-64-v2")]
pub mod baseline_mark {
    #[for_target_feature("sse2")]
    #[allow(dead_code)]
    const LANES: usize = 4;

    pub fn four() -> u8 {
        4
    }
}
