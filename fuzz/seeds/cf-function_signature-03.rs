#[unsafe_target_feature("avx2")]
pub const async fn const_before_async() {}
