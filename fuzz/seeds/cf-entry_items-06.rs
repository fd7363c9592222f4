#[unsafe_target_feature("avx2")]
static STATIC: u32 = 1;
