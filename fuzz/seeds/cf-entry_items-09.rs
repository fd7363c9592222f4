#[unsafe_target_feature("avx2")]
extern crate core as core_again;
