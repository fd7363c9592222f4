#[unsafe_target_feature("avx2")]
pub union Union {
    a: u32,
}
