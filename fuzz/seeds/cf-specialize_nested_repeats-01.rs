#[unsafe_target_feature_specialize("sse2")]
mod m {
    mod inner { const A: u8 = 0; unsafe fn c() {} }
    fn b() {}
    fn d() {}
}
