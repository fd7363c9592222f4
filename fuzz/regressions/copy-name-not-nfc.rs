#[unsafe_target_feature_specialize("s句se2")]
pub mod spaced {}
