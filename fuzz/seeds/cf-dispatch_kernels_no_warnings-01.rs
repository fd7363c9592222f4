#[target_feature_dispatch("avx2", "sse2")]
pub mod kernels {
    use core::arch::x86_64::*;

    /// The sum of `values`, 256 bits at a time.
    #[for_target_feature("avx2")]
    fn sum_lanes(values: &[i32]) -> i32 {
        let chunks = values.chunks_exact(8);
        let tail: i32 = chunks.remainder().iter().sum();
        let mut lanes = unsafe { _mm256_setzero_si256() };
        for chunk in chunks {
            // `chunk` holds eight i32.
            let v = unsafe { _mm256_loadu_si256(chunk.as_ptr() as *const __m256i) };
            lanes = unsafe { _mm256_add_epi32(lanes, v) };
        }
        let mut out = [0i32; 8];
        // `out` has room for eight i32.
        unsafe { _mm256_storeu_si256(out.as_mut_ptr() as *mut __m256i, lanes) };
        out.iter().sum::<i32>() + tail
    }

    /// The sum of `values`, 128 bits at a time.
    #[for_target_feature("sse2")]
    fn sum_lanes(values: &[i32]) -> i32 {
        let chunks = values.chunks_exact(4);
        let tail: i32 = chunks.remainder().iter().sum();
        let mut lanes = unsafe { _mm_setzero_si128() };
        for chunk in chunks {
            // `chunk` holds four i32.
            let v = unsafe { _mm_loadu_si128(chunk.as_ptr() as *const __m128i) };
            lanes = unsafe { _mm_add_epi32(lanes, v) };
        }
        let mut out = [0i32; 4];
        // `out` has room for four i32.
        unsafe { _mm_storeu_si128(out.as_mut_ptr() as *mut __m128i, lanes) };
        out.iter().sum::<i32>() + tail
    }

    #[for_target_feature("")]
    fn sum_lanes(values: &[i32]) -> i32 {
        values.iter().sum()
    }

    /// The sum of `values`.
    pub fn sum(values: &[i32]) -> i32 {
        sum_lanes(values)
    }
}
