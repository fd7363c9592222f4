#[unsafe_target_feature_specialize($("sse2"), "avx2,fma", conditional($("avx512f"), all(nightly, $(unix))))]
$(pub mod kernels {
    #[for_target_feature("avx2")]
    $(pub fn wide(x: &[f32]) -> f32 { x.iter().sum() })
    #[for_target_feature("sse2")] $(mod narrow { pub fn f() {} })
    pub struct Lanes;
    macro_rules! m { ($x:expr) => { $x } }
})
