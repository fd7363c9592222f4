#[unsafe_target_feature("avx2")]
impl Lanes {
    /// Documented.
    pub fn documented() {}

    pub fn undocumented() {}

    pub fn undocumented_returning() -> u32 {
        1
    }
}
