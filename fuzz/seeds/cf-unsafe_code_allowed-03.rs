#[unsafe_target_feature("avx2,fma")]
impl Lanes {
    pub fn get(&self) -> u32 {
        self.0
    }
}
