#[unsafe_target_feature("avx2")]
#[cfg_attr(all(), must_use)]
pub fn cfg_attr() -> u32 {
    1
}
