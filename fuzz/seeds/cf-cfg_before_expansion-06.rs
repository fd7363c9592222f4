#[unsafe_target_feature(4)]
fn configured_out() {}
