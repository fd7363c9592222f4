#[unsafe_target_feature("avx2")]
impl C {
    pub const BASE: u32 = 2;

    pub fn before(&self) -> u32 {
        Self::BASE
    }

    pub fn pattern(&self, (a, b): (u32, u32)) -> u32 {
        a + b
    }

    pub fn boxed(self: Box<Self>) {}

    #[must_use]
    pub fn attribute(&self) {}

    pub fn after(&self) -> u32 {
        self.before() + Self::BASE
    }
}
