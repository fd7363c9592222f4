//! SIMD kernels written once, compiled as an SSE2 and an AVX2 copy by `unsafe_target_feature_specialize`, and
//! picked once at start-up by what the processor supports.
//!
//!     cargo run --release --example dispatch           # the best copy for this processor
//!     cargo run --release --example dispatch -- sse2   # a given copy, if the processor has it
//!
//! Each kernel runs on a few million elements, its result is checked against a scalar version, and the time of
//! both is printed. The exit status is 1 when a check fails.

use std::process::ExitCode;
use std::time::{Duration, Instant};

#[cfg(target_arch = "x86_64")]
use unsafe_target_feature::unsafe_target_feature_specialize;

#[cfg(target_arch = "x86_64")]
#[unsafe_target_feature_specialize("sse2", "avx2")]
mod kernels {
    #[for_target_feature("sse2")]
    pub const NAME: &str = "sse2";
    #[for_target_feature("avx2")]
    pub const NAME: &str = "avx2";

    /// `f32` lanes per register.
    #[for_target_feature("sse2")]
    const LANES: usize = 4;
    #[for_target_feature("avx2")]
    const LANES: usize = 8;

    // The register operations of each copy; the kernels below are written once on top of them.
    #[for_target_feature("sse2")]
    mod v {
        use core::arch::x86_64::*;

        pub type F32s = __m128;
        pub type U8s = __m128i;
        pub const BYTES: usize = 16;

        pub fn zero() -> F32s {
            _mm_setzero_ps()
        }
        pub fn load(s: &[f32]) -> F32s {
            assert!(s.len() >= 4);
            _mm_loadu_ps(s.as_ptr())
        }
        pub fn add(a: F32s, b: F32s) -> F32s {
            _mm_add_ps(a, b)
        }
        pub fn mul_add(acc: F32s, a: F32s, b: F32s) -> F32s {
            _mm_add_ps(acc, _mm_mul_ps(a, b))
        }
        pub fn sum(v: F32s) -> f32 {
            let mut l = [0f32; 4];
            _mm_storeu_ps(l.as_mut_ptr(), v);
            (l[0] + l[1]) + (l[2] + l[3])
        }
        pub fn splat_byte(b: u8) -> U8s {
            _mm_set1_epi8(b as i8)
        }
        pub fn zero_bytes() -> U8s {
            _mm_setzero_si128()
        }
        /// Adds one to each byte counter whose byte of `s` equals the wanted one (an equal byte compares as -1).
        pub fn count_step(counters: U8s, s: &[u8], wanted: U8s) -> U8s {
            assert!(s.len() >= BYTES);
            let chunk = _mm_loadu_si128(s.as_ptr() as *const __m128i);
            _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, wanted))
        }
        pub fn sum_bytes(counters: U8s) -> usize {
            let mut l = [0u64; 2];
            _mm_storeu_si128(l.as_mut_ptr() as *mut __m128i, _mm_sad_epu8(counters, _mm_setzero_si128()));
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
            _mm256_setzero_ps()
        }
        pub fn load(s: &[f32]) -> F32s {
            assert!(s.len() >= 8);
            _mm256_loadu_ps(s.as_ptr())
        }
        pub fn add(a: F32s, b: F32s) -> F32s {
            _mm256_add_ps(a, b)
        }
        pub fn mul_add(acc: F32s, a: F32s, b: F32s) -> F32s {
            _mm256_add_ps(acc, _mm256_mul_ps(a, b))
        }
        pub fn sum(v: F32s) -> f32 {
            let half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
            let mut l = [0f32; 4];
            _mm_storeu_ps(l.as_mut_ptr(), half);
            (l[0] + l[1]) + (l[2] + l[3])
        }
        pub fn splat_byte(b: u8) -> U8s {
            _mm256_set1_epi8(b as i8)
        }
        pub fn zero_bytes() -> U8s {
            _mm256_setzero_si256()
        }
        pub fn count_step(counters: U8s, s: &[u8], wanted: U8s) -> U8s {
            assert!(s.len() >= BYTES);
            let chunk = _mm256_loadu_si256(s.as_ptr() as *const __m256i);
            _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(chunk, wanted))
        }
        pub fn sum_bytes(counters: U8s) -> usize {
            let mut l = [0u64; 4];
            let sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
            _mm256_storeu_si256(l.as_mut_ptr() as *mut __m256i, sums);
            (l[0] + l[1] + l[2] + l[3]) as usize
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

/// One set of kernels: a SIMD copy or the scalar code.
struct Kernels {
    name: &'static str,
    dot: fn(&[f32], &[f32]) -> f32,
    count_byte: fn(&[u8], u8) -> usize,
}

/// Summed in order: the compiler may not reorder floating-point additions, so this stays scalar.
fn dot_scalar(a: &[f32], b: &[f32]) -> f32 {
    a.iter().zip(b).map(|(x, y)| x * y).sum()
}

fn count_byte_scalar(haystack: &[u8], needle: u8) -> usize {
    haystack.iter().filter(|&&b| b == needle).count()
}

const SCALAR: Kernels = Kernels { name: "scalar", dot: dot_scalar, count_byte: count_byte_scalar };

/// The copies this processor can run, best last. SSE2 is part of every x86_64 processor.
#[cfg(target_arch = "x86_64")]
fn supported_copies() -> Vec<Kernels> {
    let mut copies =
        vec![Kernels { name: kernels_sse2::NAME, dot: kernels_sse2::dot, count_byte: kernels_sse2::count_byte }];
    if is_x86_feature_detected!("avx2") {
        copies.push(Kernels { name: kernels_avx2::NAME, dot: kernels_avx2::dot, count_byte: kernels_avx2::count_byte });
    }
    copies
}

#[cfg(not(target_arch = "x86_64"))]
fn supported_copies() -> Vec<Kernels> {
    Vec::new()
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

fn report(what: &str, simd: &str, simd_time: Duration, scalar_time: Duration, verdict: &str) {
    if simd == SCALAR.name {
        println!("{}: scalar: {:.2} ms", what, millis(scalar_time));
        return;
    }
    println!(
        "{}: {}: {:.2} ms, scalar: {:.2} ms, {:.1}x faster, {}",
        what,
        simd,
        millis(simd_time),
        millis(scalar_time),
        scalar_time.as_secs_f64() / simd_time.as_secs_f64().max(1e-12),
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

fn main() -> ExitCode {
    let copies = supported_copies();
    let wanted = std::env::args().nth(1);
    let chosen = match (&wanted, copies.last()) {
        (None, Some(best)) => best,
        (Some(name), _) => match copies.iter().find(|c| c.name == name.as_str()) {
            Some(copy) => copy,
            None => {
                eprintln!("no copy `{}` runs on this processor (it runs: {})", name, names(&copies));
                return ExitCode::from(2);
            }
        },
        (None, None) => {
            println!("not an x86_64 processor: there is no SIMD copy to pick, running the scalar code alone");
            &SCALAR
        }
    };
    if !copies.is_empty() {
        println!("this processor runs the copies {}; picked {}", names(&copies), chosen.name);
    }

    let mut rng = Lcg(0x5eed);
    let a: Vec<f32> = (0..FLOATS).map(|_| rng.float()).collect();
    let b: Vec<f32> = (0..FLOATS).map(|_| rng.float()).collect();
    let haystack: Vec<u8> = (0..BYTES).map(|_| b"ACGT"[(rng.next() % 4) as usize]).collect();
    let mut ok = true;

    // Different summation orders round differently: the two dot products must agree within a millionth of the
    // sum of the products' magnitudes, which bounds what reordering can change.
    let (scalar_time, scalar_dot) = time(|| opaque(SCALAR.dot)(&a, &b));
    let (simd_time, simd_dot) = time(|| opaque(chosen.dot)(&a, &b));
    let magnitude: f64 = a.iter().zip(&b).map(|(x, y)| f64::from((x * y).abs())).sum();
    let difference = (f64::from(simd_dot) - f64::from(scalar_dot)).abs();
    let tolerance = 1e-6 * magnitude;
    let verdict = if difference <= tolerance {
        format!("result ok ({} vs {}, within {:.3})", simd_dot, scalar_dot, tolerance)
    } else {
        ok = false;
        format!("RESULT WRONG ({} vs {}, tolerance {:.3})", simd_dot, scalar_dot, tolerance)
    };
    report(&format!("dot product of {} f32", FLOATS), chosen.name, simd_time, scalar_time, &verdict);

    let (scalar_time, scalar_count) = time(|| opaque(SCALAR.count_byte)(&haystack, b'G'));
    let (simd_time, simd_count) = time(|| opaque(chosen.count_byte)(&haystack, b'G'));
    let verdict = if simd_count == scalar_count {
        format!("result ok ({} found)", simd_count)
    } else {
        ok = false;
        format!("RESULT WRONG ({} found, scalar {})", simd_count, scalar_count)
    };
    report(&format!("byte count in {} bytes", BYTES), chosen.name, simd_time, scalar_time, &verdict);

    if ok {
        ExitCode::SUCCESS
    } else {
        ExitCode::FAILURE
    }
}

fn names(copies: &[Kernels]) -> String {
    copies.iter().map(|c| c.name).collect::<Vec<_>>().join(", ")
}
