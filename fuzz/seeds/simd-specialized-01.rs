#[unsafe_target_feature_specialize("sse2", "avx2", conditional("avx512f", tf_extra))]
pub mod simd {
    /// The feature set this copy was compiled for.
    #[for_target_feature("sse2")]
    pub const FEATURES: &str = "sse2";
    #[for_target_feature("avx2")]
    pub const FEATURES: &str = "avx2";
    #[for_target_feature("avx512f")]
    pub const FEATURES: &str = "avx512f";

    /// `f32` lanes per register.
    #[for_target_feature("sse2")]
    pub const LANES: usize = 4;
    #[for_target_feature("avx2")]
    pub const LANES: usize = 8;
    #[for_target_feature("avx512f")]
    pub const LANES: usize = 16;

    // The register operations of each copy; the kernels below them are written once.
    #[for_target_feature("sse2")]
    pub mod lanes {
        use core::arch::x86_64::*;

        pub type F32s = __m128;
        pub const BYTES: usize = 16;

        pub fn zero() -> F32s {
            _mm_setzero_ps()
        }
        pub fn load(s: &[f32]) -> F32s {
            assert!(s.len() >= 4);
            _mm_loadu_ps(s.as_ptr())
        }
        pub fn mul_add(acc: F32s, a: F32s, b: F32s) -> F32s {
            _mm_add_ps(acc, _mm_mul_ps(a, b))
        }
        pub fn sum(v: F32s) -> f32 {
            let mut l = [0f32; 4];
            _mm_storeu_ps(l.as_mut_ptr(), v);
            (l[0] + l[1]) + (l[2] + l[3])
        }
        /// One bit per byte of `s[..BYTES]` that equals `b`.
        pub fn eq_mask(s: &[u8], b: u8) -> u64 {
            assert!(s.len() >= BYTES);
            let v = _mm_loadu_si128(s.as_ptr() as *const __m128i);
            _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(b as i8))) as u32 as u64
        }
    }

    #[for_target_feature("avx2")]
    pub mod lanes {
        use core::arch::x86_64::*;

        pub type F32s = __m256;
        pub const BYTES: usize = 32;

        pub fn zero() -> F32s {
            _mm256_setzero_ps()
        }
        pub fn load(s: &[f32]) -> F32s {
            assert!(s.len() >= 8);
            _mm256_loadu_ps(s.as_ptr())
        }
        pub fn mul_add(acc: F32s, a: F32s, b: F32s) -> F32s {
            _mm256_add_ps(acc, _mm256_mul_ps(a, b))
        }
        pub fn sum(v: F32s) -> f32 {
            let half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
            let mut l = [0f32; 4];
            _mm_storeu_ps(l.as_mut_ptr(), half);
            (l[0] + l[1]) + (l[2] + l[3])
        }
        pub fn eq_mask(s: &[u8], b: u8) -> u64 {
            assert!(s.len() >= BYTES);
            let v = _mm256_loadu_si256(s.as_ptr() as *const __m256i);
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(b as i8))) as u32 as u64
        }
    }

    // AVX-512 intrinsics need a current compiler; this copy is only built where `tf_extra` is set.
    #[for_target_feature("avx512f")]
    pub mod lanes {
        use core::arch::x86_64::*;

        pub type F32s = __m512;
        pub const BYTES: usize = 64;

        pub fn zero() -> F32s {
            _mm512_setzero_ps()
        }
        pub fn load(s: &[f32]) -> F32s {
            assert!(s.len() >= 16);
            _mm512_loadu_ps(s.as_ptr())
        }
        pub fn mul_add(acc: F32s, a: F32s, b: F32s) -> F32s {
            _mm512_add_ps(acc, _mm512_mul_ps(a, b))
        }
        pub fn sum(v: F32s) -> f32 {
            _mm512_reduce_add_ps(v)
        }
        // AVX-512F compares 32-bit lanes only: the 64 bytes are widened sixteen at a time.
        pub fn eq_mask(s: &[u8], b: u8) -> u64 {
            assert!(s.len() >= BYTES);
            let wanted = _mm512_set1_epi32(i32::from(b));
            let mut mask = 0u64;
            for quarter in 0..4 {
                let bytes = _mm_loadu_si128(s.as_ptr().add(16 * quarter) as *const __m128i);
                let equal = _mm512_cmpeq_epi32_mask(_mm512_cvtepu8_epi32(bytes), wanted);
                mask |= u64::from(equal) << (16 * quarter);
            }
            mask
        }
    }

    /// Dot product, `LANES` products at a time.
    pub fn dot(a: &[f32], b: &[f32]) -> f32 {
        let n = a.len().min(b.len());
        let mut acc = lanes::zero();
        let mut i = 0;
        while i + LANES <= n {
            acc = lanes::mul_add(acc, lanes::load(&a[i..]), lanes::load(&b[i..]));
            i += LANES;
        }
        let mut total = lanes::sum(acc);
        while i < n {
            total += a[i] * b[i];
            i += 1;
        }
        total
    }

    /// How often `needle` occurs in `haystack`.
    pub fn count_byte(haystack: &[u8], needle: u8) -> usize {
        let mut chunks = haystack.chunks_exact(lanes::BYTES);
        let mut count = 0;
        for chunk in &mut chunks {
            count += lanes::eq_mask(chunk, needle).count_ones() as usize;
        }
        count + chunks.remainder().iter().filter(|&&b| b == needle).count()
    }

    /// A dot product fed piece by piece.
    #[derive(Clone, Copy, Debug)]
    pub struct DotAccumulator {
        acc: lanes::F32s,
        tail: f32,
    }

    impl DotAccumulator {
        pub fn new() -> Self {
            DotAccumulator { acc: lanes::zero(), tail: 0.0 }
        }

        pub fn push(&mut self, a: &[f32], b: &[f32]) {
            let n = a.len().min(b.len());
            let whole = n - n % LANES;
            let mut i = 0;
            while i < whole {
                self.acc = lanes::mul_add(self.acc, lanes::load(&a[i..]), lanes::load(&b[i..]));
                i += LANES;
            }
            self.tail += a[whole..n].iter().zip(&b[whole..n]).map(|(x, y)| x * y).sum::<f32>();
        }

        pub fn finish(self) -> f32 {
            lanes::sum(self.acc) + self.tail
        }
    }

    impl Default for DotAccumulator {
        fn default() -> Self {
            Self::new()
        }
    }

    // Each copy's test is gated on its own feature being enabled at compile time: the SSE2 one runs in every x86_64
    // build, the others only where the build enables their feature for the whole crate.
    #[test]
    fn lanes_fill_one_register() {
        assert_eq!(LANES * 4, core::mem::size_of::<lanes::F32s>());
        assert_eq!(lanes::BYTES, core::mem::size_of::<lanes::F32s>());
    }
}
