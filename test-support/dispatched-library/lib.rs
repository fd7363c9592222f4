//! A library with a public dispatched module, for the compile-fail fixtures that use it as a downstream crate
//! would (`tests/compile_fail.rs` builds it as `dispatched_library`).
#![forbid(unsafe_code)]

#[cfg(target_arch = "x86_64")]
#[unsafe_target_feature::target_feature_dispatch("avx2,fma", "sse2")]
pub mod math {
    /// `y[i] += a * x[i]`.
    pub fn axpy(a: f32, x: &[f32], y: &mut [f32]) {
        for (y, x) in y.iter_mut().zip(x) {
            *y = a.mul_add(*x, *y);
        }
    }

    /// An accumulator whose method each copy compiles with its features.
    pub struct Acc(pub u32);

    impl Acc {
        pub fn add(&mut self, x: u32) {
            self.0 = self.0.wrapping_add(x);
        }
    }

    /// Adds `values` into a fresh accumulator.
    pub fn total(values: &[u32]) -> u32 {
        let mut acc = Acc(0);
        for &v in values {
            acc.add(v);
        }
        acc.0
    }
}
