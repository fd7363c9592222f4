#[unsafe_target_feature("avx2")]
#[allow(clippy::toplevel_ref_arg)]
pub fn weighted_sum(
    mut acc: [i32; 8],
    ref weights: [i32; 8],
    _: Tag,
    values @ [first, ..]: [i32; 8],
    _: u8,
) -> [i32; 8] {
    let w = _mm256_loadu_si256(weights.as_ptr() as *const __m256i);
    let v = _mm256_loadu_si256(values.as_ptr() as *const __m256i);
    let a = _mm256_loadu_si256(acc.as_ptr() as *const __m256i);
    let r = _mm256_add_epi32(_mm256_add_epi32(a, _mm256_mullo_epi32(w, v)), _mm256_set1_epi32(first));
    _mm256_storeu_si256(acc.as_mut_ptr() as *mut __m256i, r);
    acc
}
