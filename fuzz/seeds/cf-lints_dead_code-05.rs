#[unsafe_target_feature("avx2")]
fn used() {}
