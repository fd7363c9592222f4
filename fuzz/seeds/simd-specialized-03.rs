#[unsafe_target_feature_specialize("sse2", "sse4.1")]
pub mod clamp {
    use core::arch::x86_64::*;

    /// The larger of each pair of `i32` lanes; SSE2 has no such instruction, so it compares and blends.
    #[for_target_feature("sse2")]
    fn max_epi32(a: __m128i, b: __m128i) -> __m128i {
        let greater = _mm_cmpgt_epi32(a, b);
        _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b))
    }
    #[for_target_feature("sse4.1")]
    fn max_epi32(a: __m128i, b: __m128i) -> __m128i {
        _mm_max_epi32(a, b)
    }

    /// Each value raised to at least `floor`, four at a time.
    pub fn raise_to(values: &mut [i32], floor: i32) {
        let low = _mm_set1_epi32(floor);
        let mut chunks = values.chunks_exact_mut(4);
        for chunk in &mut chunks {
            let v = _mm_loadu_si128(chunk.as_ptr() as *const __m128i);
            _mm_storeu_si128(chunk.as_mut_ptr() as *mut __m128i, max_epi32(v, low));
        }
        for v in chunks.into_remainder() {
            *v = (*v).max(floor);
        }
    }
}
