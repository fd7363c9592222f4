#[unsafe_target_feature()]
#[cfg(any())]
pub fn false_cfg_after() {}
