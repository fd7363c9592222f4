//! The cost of dispatch: an add of two `u32`, called in a loop through the dispatcher of
//! `#[target_feature_dispatch(...)]`, against the same loop calling the copy that the dispatcher chooses directly.
//! Beside them, the loop through a function pointer chosen once, as callers without a dispatcher often write it,
//! and the loop through a struct that keeps the dispatcher's `Choice`, as a checksum's state does. The loops run
//! interleaved, round after round, each round in another order; each ratio to the direct loop is taken per round
//! and reported as its median with the lowest and highest round.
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

// What a checksum's state does: the copy chosen once by the dispatcher's check, kept as its `Choice`, and each call
// made through it with no check.
#[cfg(target_arch = "x86_64")]
struct Adder {
    choice: tiny::Choice,
}

#[cfg(target_arch = "x86_64")]
#[inline(never)]
fn through_choice(adder: &Adder, inputs: &[u32; INPUTS], calls: usize) -> u32 {
    chain(|a, b| adder.choice.add(a, b), inputs, calls)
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

    let adder = Adder { choice: opaque(tiny::Choice::best()) };
    assert_eq!(adder.choice.name(), format!("tiny_{}", copy), "Choice::best() is the dispatcher's choice");

    // The loops, each timed once per round: through the dispatcher, direct, through a pointer, through a Choice.
    let loops: [&dyn Fn() -> u32; 4] = [
        &|| through_dispatcher(&inputs, calls),
        &|| direct(&inputs, calls),
        &|| through_pointer(chosen_add, &inputs, calls),
        &|| through_choice(&adder, &inputs, calls),
    ];
    let mut ratios: [Vec<f64>; 4] = Default::default();
    let mut best = [Duration::MAX; 4];
    // One round of each first, so that none pays for a cold cache or the first detection.
    through_dispatcher(&inputs, 1 << 10);
    direct(&inputs, 1 << 10);
    through_choice(&adder, &inputs, 1 << 10);
    for round in 0..rounds {
        // Rotate which loop goes first, so that a drift of the clock or the processor's speed hits all alike.
        let mut times = [(Duration::ZERO, 0u32); 4];
        for k in 0..loops.len() {
            let i = (round + k) % loops.len();
            times[i] = timed(loops[i]);
        }
        for i in 0..loops.len() {
            assert_eq!(times[i].1, times[1].1, "every loop must compute the same as the direct one");
            best[i] = best[i].min(times[i].0);
            ratios[i].push(times[i].0.as_secs_f64() / times[1].0.as_secs_f64());
        }
    }
    let per_call = |d: Duration| d.as_secs_f64() * 1e9 / calls as f64;
    let spread = |r: &[f64]| r.iter().fold((f64::MAX, f64::MIN), |(l, h), &r| (l.min(r), h.max(r)));
    let summary = |r: &mut Vec<f64>| {
        let (low, high) = spread(r);
        format!("{:.3} median (lowest round {:.3}, highest {:.3})", median(r), low, high)
    };
    if smoke {
        println!(
            "dispatch cost: smoke run, one short round (not a measurement): dispatcher {:.2}, choice {:.2}",
            median(&mut ratios[0]),
            median(&mut ratios[3])
        );
        return;
    }
    println!("dispatcher chose {}; {} calls per loop, {} rounds", copy, calls, rounds);
    println!(
        "best round: through the dispatcher {:.3} ns/call, direct {:.3} ns/call, through a pointer {:.3} ns/call, \
         through a kept Choice {:.3} ns/call",
        per_call(best[0]),
        per_call(best[1]),
        per_call(best[2]),
        per_call(best[3])
    );
    println!("dispatcher / direct: {}", summary(&mut ratios[0]));
    println!("pointer chosen once / direct: {}", summary(&mut ratios[2]));
    println!("Choice kept in a struct / direct: {}", summary(&mut ratios[3]));
}

#[cfg(not(target_arch = "x86_64"))]
fn main() {
    println!("dispatch cost: measured on x86_64 only");
}
