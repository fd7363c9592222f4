#[unsafe_target_feature("avx2")]
use core::mem;
