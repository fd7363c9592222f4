#[unsafe_target_feature("sse2")]
#[deny(unused_must_use)]
pub fn sum_u8(bytes: &[u8]) -> u64 {
    let zero = _mm_setzero_si128();
    let mut acc = _mm_setzero_si128();
    let mut chunks = bytes.chunks_exact(16);
    for chunk in &mut chunks {
        let v = _mm_loadu_si128(chunk.as_ptr() as *const __m128i);
        acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
    }
    let mut lanes = [0u64; 2];
    _mm_storeu_si128(lanes.as_mut_ptr() as *mut __m128i, acc);
    lanes[0] + lanes[1] + chunks.remainder().iter().map(|&b| u64::from(b)).sum::<u64>()
}
