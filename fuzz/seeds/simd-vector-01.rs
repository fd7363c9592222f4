#[unsafe_target_feature("avx2")]
impl F32x8 {
    pub const LANES: usize = 8;

    /// Every lane `x`. It takes no receiver, yet goes through the inner trait like the methods.
    pub fn splat(x: f32) -> F32x8 {
        F32x8(_mm256_set1_ps(x))
    }

    /// The first eight values of `s`.
    pub fn load(s: &[f32]) -> Self {
        assert!(s.len() >= Self::LANES, "F32x8::load needs eight values");
        Self(_mm256_loadu_ps(s.as_ptr()))
    }

    /// An `unsafe` method only gains the target feature.
    ///
    /// # Safety
    /// The processor must have AVX2, and `p` must point to eight readable values.
    pub unsafe fn read(p: *const f32) -> F32x8 {
        F32x8(_mm256_loadu_ps(p))
    }

    pub fn to_array(self) -> [f32; 8] {
        let mut out = [0f32; 8];
        _mm256_storeu_ps(out.as_mut_ptr(), self.0);
        out
    }

    /// Sum of the lanes, folded in halves.
    pub fn sum(&self) -> f32 {
        let half = _mm_add_ps(_mm256_castps256_ps128(self.0), _mm256_extractf128_ps(self.0, 1));
        let quarter = _mm_add_ps(half, _mm_movehl_ps(half, half));
        _mm_cvtss_f32(_mm_add_ss(quarter, _mm_shuffle_ps(quarter, quarter, 1)))
    }

    /// Every lane times `k`, computed in place on the by-value receiver.
    pub fn scaled(mut self, k: f32) -> F32x8 {
        self.0 = _mm256_mul_ps(self.0, _mm256_set1_ps(k));
        self
    }

    /// `self += x * y`, lane by lane.
    pub fn mul_add_assign(&mut self, x: F32x8, y: F32x8) {
        self.0 = _mm256_add_ps(self.0, _mm256_mul_ps(x.0, y.0));
    }

    /// The lanes, borrowed for as long as the vector is.
    #[allow(clippy::needless_lifetimes)]
    pub fn lanes<'a>(&'a self) -> &'a [f32; 8] {
        &*(&self.0 as *const __m256 as *const [f32; 8])
    }
}
