#[unsafe_target_feature("avx2")]
#[rustfmt::skip]
pub fn scale<T: Copy + Into<f32>>(xs: &[T], k: f32, out: &mut [f32]) {
    let factor = _mm256_set1_ps(k);
    let n = xs.len().min(out.len());
    let mut i = 0;
    while i + 8 <= n {
        let mut lanes = [0f32; 8];
        for (lane, x) in lanes.iter_mut().zip(&xs[i..i + 8]) { *lane = (*x).into(); }
        _mm256_storeu_ps(out.as_mut_ptr().add(i), _mm256_mul_ps(_mm256_loadu_ps(lanes.as_ptr()), factor));
        i += 8;
    }
    while i < n { out[i] = xs[i].into() * k; i += 1; }
}
