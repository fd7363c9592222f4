#[target_feature_dispatch("avx2", conditional("sse2", all()))]
pub mod marks {
    #[for_target_feature("avx512f")]
    const A: u8 = 0;

    // Each mark names one feature.
    #[for_target_feature("avx2,fma")]
    const B: u8 = 0;

    // A later mark that matches nothing either, after one that matches.
    #[for_target_feature("sse2")]
    #[for_target_feature("fma")]
    fn helper() {}

    // The fallback's own, and the copies' features: no error.
    #[for_target_feature("")]
    const C: u8 = 0;
    #[for_target_feature("sse2")]
    const C: u8 = 1;
    #[for_target_feature("avx2")]
    const C: u8 = 2;

    pub fn f() -> u8 {
        C
    }
}
