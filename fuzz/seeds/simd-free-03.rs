#[unsafe_target_feature("avx2")]
pub fn count_byte(haystack: &[u8], needle: u8) -> usize {
    #![allow(clippy::cast_possible_wrap)]
    let wanted = _mm256_set1_epi8(needle as i8);
    let mut count = 0usize;
    let mut chunks = haystack.chunks_exact(32);
    for chunk in &mut chunks {
        let v = _mm256_loadu_si256(chunk.as_ptr() as *const __m256i);
        let mask = _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, wanted)) as u32;
        count += mask.count_ones() as usize;
    }
    count + chunks.remainder().iter().filter(|&&b| b == needle).count()
}
