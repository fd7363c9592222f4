#[target_feature_dispatch("avx2", "sse2")]
pub mod m {
    pub fn fail(msg: &str) -> ! { panic!("{}", msg) }
    pub fn stop() -> (!) { loop {} }
}
