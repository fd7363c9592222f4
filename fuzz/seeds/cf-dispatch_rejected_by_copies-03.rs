#[target_feature_dispatch("avx2", "sse2")]
pub mod every_copy_fails {
    #[for_target_feature(1)]
    const A: u8 = 0;

    pub fn f() -> u8 {
        1
    }
}
