#[unsafe_target_feature("sse2")]
impl S {
    pub fn field(&self) -> u32 {
        self.missing
    }
}
