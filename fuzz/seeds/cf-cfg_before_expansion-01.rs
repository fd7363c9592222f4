#[unsafe_target_feature()]
pub fn false_cfg_before() {}
