#[unsafe_target_feature($f)]
pub mod $name {
    use core::arch::x86_64::*;

    pub fn or_all(xs: &[u8; 16]) -> u8 {
        let v = _mm_loadu_si128(xs.as_ptr() as *const __m128i);
        let folded = _mm_or_si128(v, _mm_srli_si128(v, 8));
        let folded = _mm_or_si128(folded, _mm_srli_si128(folded, 4));
        let folded = _mm_or_si128(folded, _mm_srli_si128(folded, 2));
        let folded = _mm_or_si128(folded, _mm_srli_si128(folded, 1));
        _mm_cvtsi128_si32(folded) as u8
    }
}
