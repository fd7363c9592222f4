#[unsafe_target_feature("avx2")]
#[inline(always)]
pub fn add_i32(a: &[i32], b: &[i32], out: &mut [i32]) {
    let n = out.len().min(a.len()).min(b.len());
    let mut i = 0;
    while i + 8 <= n {
        let va = _mm256_loadu_si256(a.as_ptr().add(i) as *const __m256i);
        let vb = _mm256_loadu_si256(b.as_ptr().add(i) as *const __m256i);
        _mm256_storeu_si256(out.as_mut_ptr().add(i) as *mut __m256i, _mm256_add_epi32(va, vb));
        i += 8;
    }
    while i < n {
        out[i] = a[i].wrapping_add(b[i]);
        i += 1;
    }
}
