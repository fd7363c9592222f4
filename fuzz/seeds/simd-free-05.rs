#[unsafe_target_feature("sse2")]
pub fn common_prefix<'a>(a: &'a [u8], b: &'a [u8]) -> &'a [u8] {
    let n = a.len().min(b.len());
    let mut i = 0;
    while i + 16 <= n {
        let x = _mm_loadu_si128(a.as_ptr().add(i) as *const __m128i);
        let y = _mm_loadu_si128(b.as_ptr().add(i) as *const __m128i);
        let same = _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) as u32;
        if same != 0xffff {
            return &a[..i + (!same).trailing_zeros() as usize];
        }
        i += 16;
    }
    while i < n && a[i] == b[i] {
        i += 1;
    }
    &a[..i]
}
