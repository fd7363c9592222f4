#[target_feature_dispatch("avx2", "sse4.1")]
pub mod signatures {
    /// Calls `f` on each element.
    pub fn each<T: Copy>(values: &[T], mut f: impl FnMut(T)) {
        for &v in values {
            f(v)
        }
    }

    /// The longer of two strings.
    pub fn longest<'a>(a: &'a str, b: &'a str) -> &'a str {
        if a.len() >= b.len() {
            a
        } else {
            b
        }
    }

    /// The sum of a fixed number of values.
    pub fn sum_n<const N: usize>(values: [u32; N]) -> u32 {
        values.iter().sum()
    }

    /// The default of a type named only by the turbofish.
    pub fn zero<T>() -> T
    where
        T: Default,
    {
        T::default()
    }

    /// Ignores its first argument.
    pub fn second(_: u8, mut x: u32) -> u32 {
        x += 1;
        x
    }

    /// The value behind `p`.
    ///
    /// # Safety
    ///
    /// `p` must be valid for reads.
    pub unsafe fn read(p: *const u32) -> u32 {
        *p
    }

    /// Never returns: its checked functions give `Option<Infallible>`.
    pub fn fail(message: &str) -> ! {
        panic!("{}", message)
    }
}
