#[target_feature_dispatch(dispatcher = "compile-time", "sse2")]
pub mod wrong {
    pub fn f() {}
}
