#[unsafe_target_feature("avx2")]
async fn asynchronous() {}
