#[unsafe_target_feature("avx2")]
macro_rules! definition {
    () => {};
}
