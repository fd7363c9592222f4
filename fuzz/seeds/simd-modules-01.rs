#[unsafe_target_feature("avx2")]
pub mod kernels {
    use core::arch::x86_64::*;

    /// `i32` lanes per AVX2 register.
    pub const WIDTH: usize = 8;

    pub type Sum = i64;

    macro_rules! width {
        () => {
            WIDTH
        };
    }

    /// Running sum of `i32` values, widened to four 64-bit lanes so that it never overflows.
    #[derive(Clone, Copy, Debug)]
    pub struct Accumulator {
        lanes: __m256i,
        rest: Sum,
    }

    /// A declaration only: traits pass through unchanged, so a default body here would not be rewritten.
    pub trait Reduce {
        fn reduce(&self) -> Sum;
    }

    impl Accumulator {
        pub fn new() -> Self {
            Accumulator { lanes: _mm256_setzero_si256(), rest: 0 }
        }

        pub fn push(&mut self, xs: &[i32]) {
            let mut chunks = xs.chunks_exact(width!());
            for chunk in &mut chunks {
                let v = _mm256_loadu_si256(chunk.as_ptr() as *const __m256i);
                let low = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(v));
                let high = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1));
                self.lanes = _mm256_add_epi64(self.lanes, _mm256_add_epi64(low, high));
            }
            self.rest += chunks.remainder().iter().map(|&x| Sum::from(x)).sum::<Sum>();
        }
    }

    impl Default for Accumulator {
        fn default() -> Self {
            Self::new()
        }
    }

    impl Reduce for Accumulator {
        fn reduce(&self) -> Sum {
            let mut lanes = [0i64; 4];
            _mm256_storeu_si256(lanes.as_mut_ptr() as *mut __m256i, self.lanes);
            lanes.iter().sum::<i64>() + self.rest
        }
    }

    pub fn sum_i32(xs: &[i32]) -> Sum {
        let mut acc = Accumulator::new();
        acc.push(xs);
        acc.reduce()
    }

    pub mod bytes {
        use core::arch::x86_64::*;

        pub fn max_u8(xs: &[u8]) -> u8 {
            let mut best = _mm256_setzero_si256();
            let mut chunks = xs.chunks_exact(32);
            for chunk in &mut chunks {
                best = _mm256_max_epu8(best, _mm256_loadu_si256(chunk.as_ptr() as *const __m256i));
            }
            let mut lanes = [0u8; 32];
            _mm256_storeu_si256(lanes.as_mut_ptr() as *mut __m256i, best);
            lanes.iter().chain(chunks.remainder()).copied().max().unwrap_or(0)
        }

        pub mod low {
            use core::arch::x86_64::*;

            pub fn min_u8(xs: &[u8]) -> u8 {
                let mut best = _mm256_set1_epi8(-1);
                let mut chunks = xs.chunks_exact(32);
                for chunk in &mut chunks {
                    best = _mm256_min_epu8(best, _mm256_loadu_si256(chunk.as_ptr() as *const __m256i));
                }
                let mut lanes = [0u8; 32];
                _mm256_storeu_si256(lanes.as_mut_ptr() as *mut __m256i, best);
                lanes.iter().chain(chunks.remainder()).copied().min().unwrap_or(u8::MAX)
            }
        }
    }
}
