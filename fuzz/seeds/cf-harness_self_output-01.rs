#[unsafe_target_feature("sse2")]
impl core::ops::Add for S {
    type Output = S;
    fn add(self, rhs: S) -> Self::Output {
        S(self.0 + rhs.0)
    }
}
