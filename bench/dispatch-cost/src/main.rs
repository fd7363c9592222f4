//! The cost of dispatch: an add of two `u32`, called in a loop through the dispatcher of
//! `#[target_feature_dispatch(...)]`, against the same loop calling the copy that the dispatcher chooses directly.
//! Beside them, the loop through a function pointer chosen once, as callers without a dispatcher often write it.
//! The loops run interleaved, round after round; each ratio to the direct loop is taken per round and reported as
//! its median with the lowest and highest round.
//!
//!     cargo run --release --manifest-path bench/dispatch-cost/Cargo.toml             # the measurement
//!     cargo run --release --manifest-path bench/dispatch-cost/Cargo.toml -- --smoke  # one short round
//!
//! The dispatcher checks the processor at every call, through the standard library's detection macros, which read
//! a cached bit; the copy's function is a call either way, since code without the copy's features cannot inline it.

use std::time::{Duration, Instant};

#[cfg(target_arch = "x86_64")]
use unsafe_target_feature::{target_feature_dispatch, unsafe_target_feature_specialize};

#[cfg(target_arch = "x86_64")]
#[target_feature_dispatch("avx2", "sse2")]
pub mod tiny {
    /// The smallest work a call can do.
    pub fn add(a: u32, b: u32) -> u32 {
        a.wrapping_add(b)
    }

    #[for_target_feature("avx2")]
    const COPY: &str = "avx2";
    #[for_target_feature("sse2")]
    const COPY: &str = "sse2";
    #[for_target_feature("")]
    const COPY: &str = "fallback";

    /// The copy the dispatcher chooses.
    pub fn copy() -> &'static str {
        COPY
    }
}

// The same function in copies that safe code may name, as the specializer writes them: the dispatcher's own copies
// are out of reach outside its module. Calling one is sound only where the dispatcher's choice says the processor has
// its features.
#[cfg(target_arch = "x86_64")]
#[unsafe_target_feature_specialize("avx2", "sse2")]
pub mod tiny_direct {
    pub fn add(a: u32, b: u32) -> u32 {
        a.wrapping_add(b)
    }
}

/// A value that the optimizer cannot see through (`std::hint::black_box` is newer than Rust 1.63).
fn opaque<T: Copy>(value: T) -> T {
    // Safety: reads a valid, aligned local.
    unsafe { std::ptr::read_volatile(&value) }
}

const INPUTS: usize = 1024;

/// `calls` adds in a chain, each on the previous result, through `add`.
#[inline(always)]
fn chain(add: impl Fn(u32, u32) -> u32, inputs: &[u32; INPUTS], calls: usize) -> u32 {
    let mut acc = 0u32;
    for i in 0..calls {
        acc = add(acc, inputs[i % INPUTS]);
    }
    acc
}

#[cfg(target_arch = "x86_64")]
#[inline(never)]
fn through_dispatcher(inputs: &[u32; INPUTS], calls: usize) -> u32 {
    chain(tiny::add, inputs, calls)
}

// The direct loops: the copy the dispatcher would call, named at compile time (its twin in `tiny_direct`).
#[cfg(target_arch = "x86_64")]
#[inline(never)]
fn direct_avx2(inputs: &[u32; INPUTS], calls: usize) -> u32 {
    chain(tiny_direct_avx2::add, inputs, calls)
}

#[cfg(target_arch = "x86_64")]
#[inline(never)]
fn direct_sse2(inputs: &[u32; INPUTS], calls: usize) -> u32 {
    chain(tiny_direct_sse2::add, inputs, calls)
}

// What a caller without the dispatcher often writes: the copy chosen once, kept as a function pointer.
#[inline(never)]
fn through_pointer(add: fn(u32, u32) -> u32, inputs: &[u32; INPUTS], calls: usize) -> u32 {
    chain(add, inputs, calls)
}

fn timed(run: impl Fn() -> u32) -> (Duration, u32) {
    let start = Instant::now();
    let result = run();
    (start.elapsed(), result)
}

fn median(values: &mut [f64]) -> f64 {
    values.sort_by(|a, b| a.partial_cmp(b).unwrap());
    let n = values.len();
    if n % 2 == 1 {
        values[n / 2]
    } else {
        (values[n / 2 - 1] + values[n / 2]) / 2.0
    }
}

#[cfg(target_arch = "x86_64")]
fn main() {
    let smoke = std::env::args().any(|a| a == "--smoke");
    let (rounds, calls) = if smoke { (1, 1 << 16) } else { (21, 1 << 27) };

    let mut inputs = [0u32; INPUTS];
    for (i, v) in inputs.iter_mut().enumerate() {
        *v = opaque(i as u32).wrapping_mul(2_654_435_761);
    }
    let copy = tiny::copy();
    let direct: fn(&[u32; INPUTS], usize) -> u32 = match copy {
        "avx2" => direct_avx2,
        "sse2" => direct_sse2,
        other => panic!("every x86_64 processor has SSE2, yet the dispatcher chose {}", other),
    };
    let chosen_add: fn(u32, u32) -> u32 = opaque(if copy == "avx2" { tiny_direct_avx2::add } else { tiny_direct_sse2::add });
    let calls = opaque(calls);

    let (mut ratios, mut pointer_ratios) = (Vec::new(), Vec::new());
    let (mut best_dispatched, mut best_direct, mut best_pointer) = (Duration::MAX, Duration::MAX, Duration::MAX);
    // One round of each first, so that neither loop pays for a cold cache or the first detection.
    through_dispatcher(&inputs, 1 << 10);
    direct(&inputs, 1 << 10);
    for round in 0..rounds {
        // Alternate which loop goes first, so that a drift of the clock or the processor's speed hits both.
        let (dispatched, direct_time) = if round % 2 == 0 {
            let d = timed(|| through_dispatcher(&inputs, calls));
            let c = timed(|| direct(&inputs, calls));
            (d, c)
        } else {
            let c = timed(|| direct(&inputs, calls));
            let d = timed(|| through_dispatcher(&inputs, calls));
            (d, c)
        };
        let pointer = timed(|| through_pointer(chosen_add, &inputs, calls));
        assert_eq!(dispatched.1, direct_time.1, "the dispatcher and the copy must compute the same");
        assert_eq!(pointer.1, direct_time.1);
        best_dispatched = best_dispatched.min(dispatched.0);
        best_direct = best_direct.min(direct_time.0);
        best_pointer = best_pointer.min(pointer.0);
        ratios.push(dispatched.0.as_secs_f64() / direct_time.0.as_secs_f64());
        pointer_ratios.push(pointer.0.as_secs_f64() / direct_time.0.as_secs_f64());
    }
    let per_call = |d: Duration| d.as_secs_f64() * 1e9 / calls as f64;
    let spread = |r: &[f64]| r.iter().fold((f64::MAX, f64::MIN), |(l, h), &r| (l.min(r), h.max(r)));
    let (low, high) = spread(&ratios);
    let (pointer_low, pointer_high) = spread(&pointer_ratios);
    let mid = median(&mut ratios);
    let pointer_mid = median(&mut pointer_ratios);
    if smoke {
        println!("dispatch cost: smoke run, one short round (not a measurement): ratio {:.2}", mid);
        return;
    }
    println!("dispatcher chose {}; {} calls per loop, {} rounds", copy, calls, rounds);
    println!(
        "best round: through the dispatcher {:.3} ns/call, direct {:.3} ns/call, through a pointer {:.3} ns/call",
        per_call(best_dispatched),
        per_call(best_direct),
        per_call(best_pointer)
    );
    println!("dispatcher / direct: {:.3} median (lowest round {:.3}, highest {:.3})", mid, low, high);
    println!(
        "pointer chosen once / direct: {:.3} median (lowest round {:.3}, highest {:.3})",
        pointer_mid, pointer_low, pointer_high
    );
}

#[cfg(not(target_arch = "x86_64"))]
fn main() {
    println!("dispatch cost: measured on x86_64 only");
}
