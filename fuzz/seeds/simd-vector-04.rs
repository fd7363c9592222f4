#[unsafe_target_feature("avx2")]
impl AddAssign for F32x8 {
    fn add_assign(&mut self, rhs: F32x8) {
        self.0 = _mm256_add_ps(self.0, rhs.0);
    }
}
