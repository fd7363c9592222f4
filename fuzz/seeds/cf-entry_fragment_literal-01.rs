#[unsafe_target_feature($feature)]
pub fn $name() {}
