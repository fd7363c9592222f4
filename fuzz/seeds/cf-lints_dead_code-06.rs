#[unsafe_target_feature("avx2")]
impl Lanes {
    pub fn uses(&self) {
        used();
    }
}
