//! SIMD kernels written once in a module under `target_feature_dispatch`: compiled as an AVX2 copy, an SSE2 copy and
//! a plain fallback, and called through the dispatcher, which runs the best copy the processor supports. No `unsafe`
//! and no feature detection is written here.
//!
//!     cargo run --release --example dispatch
//!
//! Each kernel runs on a few million elements through the dispatcher, its result is checked against the fallback
//! copy (plain code), and its time is printed beside that of the chosen copy called by name (through its checked
//! function): the dispatcher costs a check of a cached bit per call, nothing in proportion to the work. The exit status is 1 when a check fails.

// Off x86_64 only `main` remains.
#![cfg_attr(not(target_arch = "x86_64"), allow(dead_code, unused_imports))]

use std::process::ExitCode;
use std::time::{Duration, Instant};

#[cfg(target_arch = "x86_64")]
use unsafe_target_feature::target_feature_dispatch;

// Every output of the macro (the copies, the fallback and the dispatcher) keeps the module's `cfg`.
#[cfg(target_arch = "x86_64")]
#[target_feature_dispatch("avx2", "sse2")]
mod kernels {
    #[for_target_feature("avx2")]
    const NAME: &str = "avx2";
    #[for_target_feature("sse2")]
    const NAME: &str = "sse2";
    // `""` marks what only the fallback copy holds.
    #[for_target_feature("")]
    const NAME: &str = "fallback";

    /// The copy that runs.
    pub fn copy_name() -> &'static str {
        NAME
    }

    /// `f32` lanes per register.
    #[for_target_feature("avx2")]
    const LANES: usize = 8;
    #[for_target_feature("sse2")]
    const LANES: usize = 4;
    #[for_target_feature("")]
    const LANES: usize = 1;

    // The register operations of each copy; the kernels below are written once on top of them. A copy's body is
    // an ordinary function body, as the fallback's is: the intrinsics are `unsafe` to call on Rust 1.63 (from Rust
    // 1.87 on, only those that take a pointer are), so each call stands in an `unsafe` block, which is sound in a
    // copy the dispatcher runs only on a processor with its features.
    #[for_target_feature("sse2")]
    mod v {
        use core::arch::x86_64::*;

        pub type F32s = __m128;
        pub type U8s = __m128i;
        pub const BYTES: usize = 16;

        pub fn zero() -> F32s {
            unsafe { _mm_setzero_ps() }
        }
        pub fn load(s: &[f32]) -> F32s {
            assert!(s.len() >= 4);
            // Four f32 are there to read.
            unsafe { _mm_loadu_ps(s.as_ptr()) }
        }
        pub fn add(a: F32s, b: F32s) -> F32s {
            unsafe { _mm_add_ps(a, b) }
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
        pub fn splat_byte(b: u8) -> U8s {
            unsafe { _mm_set1_epi8(b as i8) }
        }
        pub fn zero_bytes() -> U8s {
            unsafe { _mm_setzero_si128() }
        }
        /// Adds one to each byte counter whose byte of `s` equals the wanted one (an equal byte compares as -1).
        pub fn count_step(counters: U8s, s: &[u8], wanted: U8s) -> U8s {
            assert!(s.len() >= BYTES);
            // BYTES bytes are there to read.
            let chunk = unsafe { _mm_loadu_si128(s.as_ptr() as *const __m128i) };
            unsafe { _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, wanted)) }
        }
        pub fn sum_bytes(counters: U8s) -> usize {
            let mut l = [0u64; 2];
            // `l` has room for 16 bytes.
            unsafe { _mm_storeu_si128(l.as_mut_ptr() as *mut __m128i, _mm_sad_epu8(counters, _mm_setzero_si128())) };
            (l[0] + l[1]) as usize
        }
    }

    #[for_target_feature("avx2")]
    mod v {
        use core::arch::x86_64::*;

        pub type F32s = __m256;
        pub type U8s = __m256i;
        pub const BYTES: usize = 32;

        pub fn zero() -> F32s {
            unsafe { _mm256_setzero_ps() }
        }
        pub fn load(s: &[f32]) -> F32s {
            assert!(s.len() >= 8);
            // Eight f32 are there to read.
            unsafe { _mm256_loadu_ps(s.as_ptr()) }
        }
        pub fn add(a: F32s, b: F32s) -> F32s {
            unsafe { _mm256_add_ps(a, b) }
        }
        pub fn mul_add(acc: F32s, a: F32s, b: F32s) -> F32s {
            unsafe { _mm256_add_ps(acc, _mm256_mul_ps(a, b)) }
        }
        pub fn sum(v: F32s) -> f32 {
            let half = unsafe { _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)) };
            let mut l = [0f32; 4];
            // `l` has room for four f32.
            unsafe { _mm_storeu_ps(l.as_mut_ptr(), half) };
            (l[0] + l[1]) + (l[2] + l[3])
        }
        pub fn splat_byte(b: u8) -> U8s {
            unsafe { _mm256_set1_epi8(b as i8) }
        }
        pub fn zero_bytes() -> U8s {
            unsafe { _mm256_setzero_si256() }
        }
        pub fn count_step(counters: U8s, s: &[u8], wanted: U8s) -> U8s {
            assert!(s.len() >= BYTES);
            // BYTES bytes are there to read.
            let chunk = unsafe { _mm256_loadu_si256(s.as_ptr() as *const __m256i) };
            unsafe { _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(chunk, wanted)) }
        }
        pub fn sum_bytes(counters: U8s) -> usize {
            let mut l = [0u64; 4];
            let sums = unsafe { _mm256_sad_epu8(counters, _mm256_setzero_si256()) };
            // `l` has room for 32 bytes.
            unsafe { _mm256_storeu_si256(l.as_mut_ptr() as *mut __m256i, sums) };
            (l[0] + l[1] + l[2] + l[3]) as usize
        }
    }

    // The fallback's "registers" hold one element, so the kernels run as plain loops.
    #[for_target_feature("")]
    mod v {
        pub type F32s = f32;
        pub type U8s = u8;
        pub const BYTES: usize = 1;

        pub fn zero() -> F32s {
            0.0
        }
        pub fn load(s: &[f32]) -> F32s {
            s[0]
        }
        pub fn add(a: F32s, b: F32s) -> F32s {
            a + b
        }
        pub fn mul_add(acc: F32s, a: F32s, b: F32s) -> F32s {
            acc + a * b
        }
        pub fn sum(v: F32s) -> f32 {
            v
        }
        pub fn splat_byte(b: u8) -> U8s {
            b
        }
        pub fn zero_bytes() -> U8s {
            0
        }
        pub fn count_step(counters: U8s, s: &[u8], wanted: U8s) -> U8s {
            counters + (s[0] == wanted) as u8
        }
        pub fn sum_bytes(counters: U8s) -> usize {
            counters as usize
        }
    }

    /// Dot product; four independent sums hide the latency of the additions.
    pub fn dot(a: &[f32], b: &[f32]) -> f32 {
        let n = a.len().min(b.len());
        let (a, b) = (&a[..n], &b[..n]);
        let mut sums = [v::zero(); 4];
        let mut blocks_a = a.chunks_exact(4 * LANES);
        let mut blocks_b = b.chunks_exact(4 * LANES);
        for (x, y) in (&mut blocks_a).zip(&mut blocks_b) {
            for (k, sum) in sums.iter_mut().enumerate() {
                *sum = v::mul_add(*sum, v::load(&x[k * LANES..]), v::load(&y[k * LANES..]));
            }
        }
        let total = v::add(v::add(sums[0], sums[1]), v::add(sums[2], sums[3]));
        let tail: f32 = blocks_a.remainder().iter().zip(blocks_b.remainder()).map(|(x, y)| x * y).sum();
        v::sum(total) + tail
    }

    /// How often `needle` occurs in `haystack`.
    pub fn count_byte(haystack: &[u8], needle: u8) -> usize {
        let wanted = v::splat_byte(needle);
        let mut chunks = haystack.chunks_exact(v::BYTES);
        let mut total = 0;
        // A byte counter wraps after 255 steps: fold the counters into the total before that.
        loop {
            let mut counters = v::zero_bytes();
            let mut steps = 0;
            for chunk in (&mut chunks).take(255) {
                counters = v::count_step(counters, chunk, wanted);
                steps += 1;
            }
            total += v::sum_bytes(counters);
            if steps < 255 {
                break;
            }
        }
        total + chunks.remainder().iter().filter(|&&b| b == needle).count()
    }
}

/// A copy of `value` that the optimizer cannot see through, so that calls through it are neither merged nor hoisted
/// out of the timing loop (`std::hint::black_box` is newer than the oldest supported compiler).
fn opaque<T: Copy>(value: T) -> T {
    // Safety: reads a valid, aligned local.
    unsafe { std::ptr::read_volatile(&value) }
}

/// The fastest of a few runs, with the result of the last.
fn time<R>(mut run: impl FnMut() -> R) -> (Duration, R) {
    let mut best = Duration::MAX;
    let mut result = run();
    for _ in 0..15 {
        let start = Instant::now();
        result = run();
        best = best.min(start.elapsed());
    }
    (best, result)
}

fn millis(d: Duration) -> f64 {
    d.as_secs_f64() * 1e3
}

#[cfg(target_arch = "x86_64")]
/// The dispatcher's time beside the chosen copy's, called directly, and the fallback's.
fn report(what: &str, dispatched: Duration, direct: Duration, fallback: Duration, verdict: &str) {
    println!(
        "{}: dispatcher {:.2} ms, the {} copy called by name (checked) {:.2} ms (dispatcher / direct {:.2}), fallback {:.2} ms; {}",
        what,
        millis(dispatched),
        kernels::copy_name(),
        millis(direct),
        dispatched.as_secs_f64() / direct.as_secs_f64().max(1e-12),
        millis(fallback),
        verdict
    );
}

/// Deterministic pseudo-random numbers (a linear congruential generator; no dependencies).
struct Lcg(u64);

impl Lcg {
    fn next(&mut self) -> u32 {
        self.0 = self.0.wrapping_mul(6_364_136_223_846_793_005).wrapping_add(1_442_695_040_888_963_407);
        (self.0 >> 33) as u32
    }
    /// Uniform in [-1, 1).
    fn float(&mut self) -> f32 {
        self.next() as f32 / (1u64 << 30) as f32 - 1.0
    }
}

const FLOATS: usize = 1 << 22;
const BYTES: usize = 1 << 24;

#[cfg(target_arch = "x86_64")]
/// The copy that the dispatcher runs, called by name through its checked function, for the comparison of times
/// alone: no safe code outside the dispatcher's module reaches a copy but through the dispatcher or a checked
/// function, which checks the processor as the dispatcher does.
fn direct_dot(a: &[f32], b: &[f32]) -> f32 {
    use kernels::checked::{kernels_avx2, kernels_sse2};
    let result = match kernels::copy_name() {
        "avx2" => kernels_avx2::dot(a, b),
        "sse2" => kernels_sse2::dot(a, b),
        _ => None,
    };
    result.unwrap_or_else(|| kernels_fallback::dot(a, b))
}

#[cfg(target_arch = "x86_64")]
fn direct_count_byte(haystack: &[u8], needle: u8) -> usize {
    use kernels::checked::{kernels_avx2, kernels_sse2};
    let result = match kernels::copy_name() {
        "avx2" => kernels_avx2::count_byte(haystack, needle),
        "sse2" => kernels_sse2::count_byte(haystack, needle),
        _ => None,
    };
    result.unwrap_or_else(|| kernels_fallback::count_byte(haystack, needle))
}

#[cfg(target_arch = "x86_64")]
fn main() -> ExitCode {
    println!("the dispatcher runs the {} copy on this processor", kernels::copy_name());

    let mut rng = Lcg(0x5eed);
    let a: Vec<f32> = (0..FLOATS).map(|_| rng.float()).collect();
    let b: Vec<f32> = (0..FLOATS).map(|_| rng.float()).collect();
    let haystack: Vec<u8> = (0..BYTES).map(|_| b"ACGT"[(rng.next() % 4) as usize]).collect();
    let mut ok = true;

    // Different summation orders round differently: the dispatched dot product must agree with the fallback's
    // within a millionth of the sum of the products' magnitudes, which bounds what reordering can change.
    let (dispatched_time, dispatched_dot) = time(|| kernels::dot(opaque(&a), opaque(&b)));
    let (direct_time, _) = time(|| direct_dot(opaque(&a), opaque(&b)));
    let (fallback_time, fallback_dot) = time(|| kernels_fallback::dot(opaque(&a), opaque(&b)));
    let magnitude: f64 = a.iter().zip(&b).map(|(x, y)| f64::from((x * y).abs())).sum();
    let difference = (f64::from(dispatched_dot) - f64::from(fallback_dot)).abs();
    let tolerance = 1e-6 * magnitude;
    let verdict = if difference <= tolerance {
        format!("result ok ({} vs {}, within {:.3})", dispatched_dot, fallback_dot, tolerance)
    } else {
        ok = false;
        format!("RESULT WRONG ({} vs {}, tolerance {:.3})", dispatched_dot, fallback_dot, tolerance)
    };
    report(&format!("dot product of {} f32", FLOATS), dispatched_time, direct_time, fallback_time, &verdict);

    let (dispatched_time, dispatched_count) = time(|| kernels::count_byte(opaque(&haystack), b'G'));
    let (direct_time, _) = time(|| direct_count_byte(opaque(&haystack), b'G'));
    let (fallback_time, fallback_count) = time(|| kernels_fallback::count_byte(opaque(&haystack), b'G'));
    let verdict = if dispatched_count == fallback_count {
        format!("result ok ({} found)", dispatched_count)
    } else {
        ok = false;
        format!("RESULT WRONG ({} found, fallback {})", dispatched_count, fallback_count)
    };
    report(&format!("byte count in {} bytes", BYTES), dispatched_time, direct_time, fallback_time, &verdict);

    if ok {
        ExitCode::SUCCESS
    } else {
        ExitCode::FAILURE
    }
}

#[cfg(not(target_arch = "x86_64"))]
fn main() -> ExitCode {
    println!("not an x86_64 processor: this example's kernels are x86_64 code");
    ExitCode::SUCCESS
}
