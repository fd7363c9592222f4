#[unsafe_target_feature(6)]
pub fn configured_out() {}
