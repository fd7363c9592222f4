#[unsafe_target_feature(1)]
fn test_before() {}
