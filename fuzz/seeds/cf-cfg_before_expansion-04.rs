#[unsafe_target_feature(2)]
#[test]
fn test_after() {}
