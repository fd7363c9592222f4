#[unsafe_target_feature("avx2")]
impl Add for F32x8 {
    type Output = F32x8;
    fn add(self, rhs: F32x8) -> F32x8 {
        F32x8(_mm256_add_ps(self.0, rhs.0))
    }
}
