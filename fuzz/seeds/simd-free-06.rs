#[unsafe_target_feature("avx2")]
pub fn column_sums<'a, I, const N: usize>(rows: I) -> [i32; N]
where
    I: IntoIterator<Item = &'a [i32; N]>,
{
    let mut acc = [0i32; N];
    for row in rows {
        let mut c = 0;
        while c + 8 <= N {
            let s = _mm256_loadu_si256(acc.as_ptr().add(c) as *const __m256i);
            let r = _mm256_loadu_si256(row.as_ptr().add(c) as *const __m256i);
            _mm256_storeu_si256(acc.as_mut_ptr().add(c) as *mut __m256i, _mm256_add_epi32(s, r));
            c += 8;
        }
        while c < N {
            acc[c] = acc[c].wrapping_add(row[c]);
            c += 1;
        }
    }
    acc
}
