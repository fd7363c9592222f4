#[unsafe_target_feature("sse2")]
impl Pair {
    pub fn sum(&self) -> u32 {
        self.0.wrapping_add(self.1)
    }
    pub fn swap(self) -> Pair {
        Pair(self.1, self.0)
    }
}
