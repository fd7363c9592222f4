#[unsafe_target_feature(1)]
pub struct NotAFunctionEither;
