#[target_feature_dispatch("sse2")]
pub mod n {
    mod inner { const A: u8 = 0; unsafe fn c() {} }
    fn b() {}
    pub fn d() {}
}
