#[unsafe_target_feature("avx2")]
pub fn dot(a: &[f32], b: &[f32]) -> f32 {
    let n = a.len().min(b.len());
    let mut acc = F32x8::splat(0.0);
    let mut i = 0;
    while i + F32x8::LANES <= n {
        acc.mul_add_assign(F32x8::load(&a[i..]), F32x8::load(&b[i..]));
        i += F32x8::LANES;
    }
    let mut total = acc.sum();
    while i < n {
        total += a[i] * b[i];
        i += 1;
    }
    total
}
