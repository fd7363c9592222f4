#[unsafe_target_feature_specialize("sse2", "sse2,avx2")]
pub mod pair {
    use core::arch::x86_64::*;

    /// `a | b`, sixteen bytes at a time: in every copy.
    pub fn or_bytes(a: &[u8; 16], b: &[u8; 16]) -> [u8; 16] {
        let mut out = [0u8; 16];
        let v = _mm_or_si128(
            _mm_loadu_si128(a.as_ptr() as *const __m128i),
            _mm_loadu_si128(b.as_ptr() as *const __m128i),
        );
        _mm_storeu_si128(out.as_mut_ptr() as *mut __m128i, v);
        out
    }

    /// `a | b` on 32 bytes at once: only where both features are listed.
    #[for_target_feature("sse2")]
    #[for_target_feature("avx2")]
    pub fn or_bytes_wide(a: &[u8; 32], b: &[u8; 32]) -> [u8; 32] {
        let mut out = [0u8; 32];
        let v = _mm256_or_si256(
            _mm256_loadu_si256(a.as_ptr() as *const __m256i),
            _mm256_loadu_si256(b.as_ptr() as *const __m256i),
        );
        _mm256_storeu_si256(out.as_mut_ptr() as *mut __m256i, v);
        out
    }
}
