#[target_feature_dispatch("avx2,fma", "sse2")]
pub mod kernels {
    // The register operations of each copy; `""` marks the fallback's. Every intrinsic call stands in an `unsafe`
    // block, sound in a copy that the dispatcher runs only on a processor with its features.
    #[for_target_feature("avx2")]
    mod lanes {
        use core::arch::x86_64::*;

        pub type F32s = __m256;
        pub const F32_LANES: usize = 8;

        pub fn zero() -> F32s {
            unsafe { _mm256_setzero_ps() }
        }
        pub fn load(s: &[f32]) -> F32s {
            assert!(s.len() >= F32_LANES);
            // F32_LANES f32 are there to read.
            unsafe { _mm256_loadu_ps(s.as_ptr()) }
        }
        pub fn mul_add(acc: F32s, a: F32s, b: F32s) -> F32s {
            unsafe { _mm256_fmadd_ps(a, b, acc) }
        }
        pub fn sum(v: F32s) -> f32 {
            let half = unsafe { _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)) };
            let mut l = [0f32; 4];
            // `l` has room for four f32.
            unsafe { _mm_storeu_ps(l.as_mut_ptr(), half) };
            (l[0] + l[1]) + (l[2] + l[3])
        }
        /// `a[i] + b[i]` for the first eight lanes, wrapping.
        pub fn add_u32(out: &mut [u32], a: &[u32], b: &[u32]) {
            assert!(out.len() >= 8 && a.len() >= 8 && b.len() >= 8);
            // Each slice holds eight u32.
            unsafe {
                let x = _mm256_loadu_si256(a.as_ptr() as *const __m256i);
                let y = _mm256_loadu_si256(b.as_ptr() as *const __m256i);
                _mm256_storeu_si256(out.as_mut_ptr() as *mut __m256i, _mm256_add_epi32(x, y));
            }
        }
        pub const U32_LANES: usize = 8;
    }

    #[for_target_feature("sse2")]
    mod lanes {
        use core::arch::x86_64::*;

        pub type F32s = __m128;
        pub const F32_LANES: usize = 4;

        pub fn zero() -> F32s {
            unsafe { _mm_setzero_ps() }
        }
        pub fn load(s: &[f32]) -> F32s {
            assert!(s.len() >= F32_LANES);
            // F32_LANES f32 are there to read.
            unsafe { _mm_loadu_ps(s.as_ptr()) }
        }
        pub fn mul_add(acc: F32s, a: F32s, b: F32s) -> F32s {
            unsafe { _mm_add_ps(acc, _mm_mul_ps(a, b)) }
        }
        pub fn sum(v: F32s) -> f32 {
            let mut l = [0f32; 4];
            // `l` has room for four f32.
            unsafe { _mm_storeu_ps(l.as_mut_ptr(), v) };
            (l[0] + l[1]) + (l[2] + l[3])
        }
        pub fn add_u32(out: &mut [u32], a: &[u32], b: &[u32]) {
            assert!(out.len() >= 4 && a.len() >= 4 && b.len() >= 4);
            // Each slice holds four u32.
            unsafe {
                let x = _mm_loadu_si128(a.as_ptr() as *const __m128i);
                let y = _mm_loadu_si128(b.as_ptr() as *const __m128i);
                _mm_storeu_si128(out.as_mut_ptr() as *mut __m128i, _mm_add_epi32(x, y));
            }
        }
        pub const U32_LANES: usize = 4;
    }

    #[for_target_feature("")]
    mod lanes {
        pub type F32s = f32;
        pub const F32_LANES: usize = 1;

        pub fn zero() -> F32s {
            0.0
        }
        pub fn load(s: &[f32]) -> F32s {
            s[0]
        }
        pub fn mul_add(acc: F32s, a: F32s, b: F32s) -> F32s {
            acc + a * b
        }
        pub fn sum(v: F32s) -> f32 {
            v
        }
        pub fn add_u32(out: &mut [u32], a: &[u32], b: &[u32]) {
            out[0] = a[0].wrapping_add(b[0]);
        }
        pub const U32_LANES: usize = 1;
    }

    /// Which copy this is.
    #[for_target_feature("avx2")]
    const COPY: &str = "avx2,fma";
    #[for_target_feature("sse2")]
    const COPY: &str = "sse2";
    #[for_target_feature("")]
    const COPY: &str = "fallback";

    /// The name of the copy that the dispatcher chose.
    pub fn copy_name() -> &'static str {
        COPY
    }

    /// Sum of `a[i] * b[i]`; the slices must have the same length.
    pub fn dot(a: &[f32], b: &[f32]) -> f32 {
        assert_eq!(a.len(), b.len());
        let split = a.len() - a.len() % lanes::F32_LANES;
        let mut acc = lanes::zero();
        for (x, y) in a[..split].chunks_exact(lanes::F32_LANES).zip(b[..split].chunks_exact(lanes::F32_LANES)) {
            acc = lanes::mul_add(acc, lanes::load(x), lanes::load(y));
        }
        let tail: f32 = a[split..].iter().zip(&b[split..]).map(|(x, y)| x * y).sum();
        lanes::sum(acc) + tail
    }

    /// `out[i] = a[i] + b[i]`, wrapping; the slices must have the same length.
    pub fn add_u32(out: &mut [u32], a: &[u32], b: &[u32]) {
        assert!(out.len() == a.len() && a.len() == b.len());
        let split = a.len() - a.len() % lanes::U32_LANES;
        for start in (0..split).step_by(lanes::U32_LANES) {
            let end = start + lanes::U32_LANES;
            lanes::add_u32(&mut out[start..end], &a[start..end], &b[start..end]);
        }
        for i in split..a.len() {
            out[i] = a[i].wrapping_add(b[i]);
        }
    }

    /// How many bytes equal `needle`: plain code, vectorized by the compiler with each copy's features.
    pub fn count_byte(haystack: &[u8], needle: u8) -> usize {
        haystack.iter().filter(|&&b| b == needle).count()
    }

    /// The CRC-32 (IEEE, reflected) of `bytes` continued from `crc`, without the final inversion: a checksum's
    /// update, a bit at a time.
    pub fn crc32_update(mut crc: u32, bytes: &[u8]) -> u32 {
        for &b in bytes {
            crc ^= u32::from(b);
            for _ in 0..8 {
                crc = (crc >> 1) ^ (0xEDB8_8320 & (crc & 1).wrapping_neg());
            }
        }
        crc
    }

    /// The largest element of any ordered, copyable type: generic functions are dispatched too.
    pub fn max_of<T: Copy + PartialOrd>(values: &[T]) -> Option<T> {
        let mut best: Option<T> = None;
        for &v in values {
            if best.map_or(true, |b| v > b) {
                best = Some(v);
            }
        }
        best
    }
}
