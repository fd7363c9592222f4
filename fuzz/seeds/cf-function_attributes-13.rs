#[unsafe_target_feature("avx2")]
#[test(x)]
fn list_test() {}
