#[unsafe_target_feature(5)]
fn configured_in() {}
