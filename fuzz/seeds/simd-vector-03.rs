#[unsafe_target_feature("avx2")]
impl Mul for F32x8 {
    type Output = F32x8;
    fn mul(self, rhs: F32x8) -> F32x8 {
        F32x8(_mm256_mul_ps(self.0, rhs.0))
    }
}
