#[unsafe_target_feature("avx2")]
impl Methods {
    pub fn pattern(&self, (a, b): (u8, u8)) -> u8 {
        a + b
    }

    pub fn attribute(self, #[allow(unused)] x: u8) {}

    pub fn forwarded(&self, mut x: u8, ref y: u8, _: u8, z @ _: u8) -> u8 {
        x += *y;
        x + z
    }
}
