#[unsafe_target_feature("avx2")]
impl Receivers {
    pub fn attributed(#[allow(unused)] &self) {}

    pub fn boxed(self: Box<Self>) {}

    pub fn explicit_self(self: Self) {}

    pub fn explicit_reference(self: &Self) {}

    pub fn accepted(&self) -> u32 {
        Self::no_receiver(1)
    }
}
