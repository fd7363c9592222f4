#[target_feature_dispatch("avx2", "sse2")]
pub mod kernels {
    #[must_use]
    pub fn sum(a: u32, b: u32) -> u32 {
        a.wrapping_add(b)
    }

    #[must_use = "the count is the result"]
    #[cold]
    #[inline(never)]
    #[track_caller]
    #[doc(hidden)]
    pub fn count(v: &[u8]) -> usize {
        helper(v.len())
    }

    #[must_use]
    #[cold]
    #[inline(never)]
    #[track_caller]
    #[doc(hidden)]
    fn helper(n: usize) -> usize {
        n
    }

    pub struct Pair(pub u32, pub u32);

    impl Pair {
        #[must_use]
        #[cold]
        #[inline(never)]
        #[track_caller]
        #[doc(hidden)]
        pub fn total(&self) -> u32 {
            self.0.wrapping_add(self.1)
        }
    }
}
