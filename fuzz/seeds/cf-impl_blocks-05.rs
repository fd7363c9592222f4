#[unsafe_target_feature("avx2")]
impl B {
    pub fn refused(&self, (a, b): (u8, u8)) -> u8 {
        a + b
    }

    pub fn good(&self) {}

    default fn third() {}
}
