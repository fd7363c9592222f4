#[target_feature_dispatch("x86-64-v3", "x86-64-v2")]
pub mod bits {
    /// How many bits of `words` are set: one `popcnt` a word in either copy.
    pub fn ones(words: &[u64]) -> u64 {
        words.iter().map(|w| u64::from(w.count_ones())).sum()
    }

    /// Each word's leading zeros, `lzcnt` in the v3 copy.
    pub fn leading_zeros(words: &[u64], out: &mut [u32]) {
        for (o, w) in out.iter_mut().zip(words) {
            *o = w.leading_zeros();
        }
    }

    /// `y[i] = a * x[i] + y[i]`, rounded once in the v3 copy (FMA) as in the others (`mul_add`).
    pub fn axpy(a: f32, x: &[f32], y: &mut [f32]) {
        for (y, x) in y.iter_mut().zip(x) {
            *y = a.mul_add(*x, *y);
        }
    }
}
