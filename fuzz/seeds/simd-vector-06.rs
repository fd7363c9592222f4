#[unsafe_target_feature("sse2")]
impl<T: Copy + Into<f64>, const N: usize> Lanes<T, N>
where
    T: Default,
{
    /// Sum of the values, two lanes at a time.
    pub fn total(&self) -> f64 {
        let mut acc = _mm_setzero_pd();
        let mut i = 0;
        while i + 2 <= N {
            acc = _mm_add_pd(acc, _mm_set_pd(self.values[i + 1].into(), self.values[i].into()));
            i += 2;
        }
        let mut pair = [0f64; 2];
        _mm_storeu_pd(pair.as_mut_ptr(), acc);
        let mut total = pair[0] + pair[1];
        if i < N {
            total += self.values[i].into();
        }
        total
    }

    /// The values that `keep` accepts, the others replaced by the default: a method with generics of its own.
    pub fn filtered<F>(mut self, keep: F) -> Self
    where
        F: Fn(T) -> bool,
    {
        for v in self.values.iter_mut() {
            if !keep(*v) {
                *v = T::default();
            }
        }
        self
    }
}
