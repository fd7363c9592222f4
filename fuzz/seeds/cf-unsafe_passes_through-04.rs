#[unsafe_target_feature("sse2")]
impl S {
    pub unsafe fn boxed(self: Box<Self>) -> u32 {
        self.0
    }

    pub fn safe(&self, _: u8, mut n: u32) -> u32 {
        n += self.0;
        n
    }
}
