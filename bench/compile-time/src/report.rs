//! What the benchmark prints: a block per case as it finishes, then a
//! summary of the ratios and of the sweep's cost per function.

use crate::compile::{Mode, Sample};
use crate::generate::Shape;
use crate::macro_build::MacroLibrary;
use crate::options::Options;
use crate::stats::{median, spread};
use crate::measure::CaseResult;

fn seconds(samples: &[Sample], pick: fn(&Sample) -> f64) -> Vec<f64> {
    samples.iter().map(pick).collect()
}

fn time(s: &Sample) -> f64 {
    s.time.as_secs_f64()
}

fn wall(s: &Sample) -> f64 {
    s.wall.as_secs_f64()
}

fn cpu(s: &Sample) -> f64 {
    s.cpu.map_or(0.0, |t| t.as_secs_f64())
}

fn rss(s: &Sample) -> f64 {
    s.peak_rss.unwrap_or(0) as f64
}

/// The pairs compared: each macro crate against the identity macro, and
/// the last macro crate against the first when there are two or more.
fn comparisons(sides: usize) -> Vec<(usize, usize)> {
    let mut pairs: Vec<(usize, usize)> = (1..sides).map(|side| (side, 0)).collect();
    if sides > 2 {
        pairs.push((sides - 1, 1));
    }
    pairs
}

// Round by round, so that a slow moment of the machine touches both sides.
fn round_ratios(result: &CaseResult, (side, base): (usize, usize), pick: fn(&Sample) -> f64) -> Vec<f64> {
    result.samples[side].iter().zip(&result.samples[base]).map(|(a, b)| pick(a) / pick(b)).collect()
}

fn describe(shape: Shape) -> String {
    match shape {
        Shape::Functions(n) => format!("#[unsafe_target_feature(\"avx2\")] on a module of {} functions", n),
        Shape::Methods(n) => format!("#[unsafe_target_feature(\"avx2\")] on a module of impl blocks with {} methods", n),
        Shape::Specialized(n) => format!("#[unsafe_target_feature_specialize(\"sse2\", \"avx2\", \"avx2,fma\")] on a module of {} functions", n),
        Shape::LargeBodies(f, s) => format!("#[unsafe_target_feature(\"avx2\")] on a module of {} functions of {} statements", f, s),
    }
}

fn megabytes(bytes: f64) -> String {
    format!("{:.1} MB", bytes / 1e6)
}

pub fn case(result: &CaseResult, sides: &[MacroLibrary], mode: Mode) {
    println!(
        "{}: {}, {}, {} rounds",
        result.name,
        describe(result.shape),
        megabytes(result.source_bytes as f64),
        result.samples[0].len()
    );
    let heading = if mode == Mode::Expand { "expand_crate" } else { "check" };
    println!("  {:<18} {:>12} {:>10} {:>10} {:>10}", "", heading, "wall", "cpu", "peak RSS");
    for (side, samples) in sides.iter().zip(&result.samples) {
        println!(
            "  {:<18} {:>10.3} s {:>8.3} s {:>8.3} s {:>10}",
            side.label,
            median(&seconds(samples, time)),
            median(&seconds(samples, wall)),
            median(&seconds(samples, cpu)),
            megabytes(median(&seconds(samples, rss)))
        );
    }
    for pair in comparisons(sides.len()) {
        let ratios = spread(&round_ratios(result, pair, time));
        println!(
            "  {:<18} {:>9.2}x   per round: min {:.2}  q1 {:.2}  q3 {:.2}  max {:.2};  wall {:.2}x, cpu {:.2}x, peak RSS {:.2}x",
            format!("{}/{}", sides[pair.0].label, sides[pair.1].label),
            ratios.median,
            ratios.min,
            ratios.q1,
            ratios.q3,
            ratios.max,
            median(&round_ratios(result, pair, wall)),
            median(&round_ratios(result, pair, cpu)),
            median(&round_ratios(result, pair, rss)),
        );
    }
    println!();
}

pub fn summary(results: &[CaseResult], sides: &[MacroLibrary], options: &Options) {
    let pairs = comparisons(sides.len());
    println!(
        "summary: median of the per-round ratios [min .. max]; {}",
        if options.mode == Mode::Expand { "expand_crate" } else { "check wall time" }
    );
    print!("  {:<24} {:>6}", "case", "rounds");
    for &(a, b) in &pairs {
        print!(" {:>24}", format!("{}/{}", sides[a].label, sides[b].label));
    }
    println!();
    for result in results {
        print!("  {:<24} {:>6}", result.name, result.samples[0].len());
        for &pair in &pairs {
            let ratios = spread(&round_ratios(result, pair, time));
            print!(" {:>24}", format!("{:.2}x [{:.2} .. {:.2}]", ratios.median, ratios.min, ratios.max));
        }
        println!();
    }
    for result in results.iter().filter(|r| matches!(r.shape, Shape::LargeBodies(..))) {
        print!("  peak RSS on {}:", result.name);
        for &pair in &pairs {
            print!("  {}/{} {:.2}x", sides[pair.0].label, sides[pair.1].label, median(&round_ratios(result, pair, rss)));
        }
        println!();
    }
    sweep(results, sides);
    if options.smoke {
        println!("\nSMOKE TEST passed: the benchmark builds, runs and reports; the figures above are not a measurement.");
    }
}

// Expansion time per function for each module size: flat when the cost is
// linear in the number of functions. The sizes share their rounds, so the
// ratio of the largest to the smallest is taken round by round.
fn sweep(results: &[CaseResult], sides: &[MacroLibrary]) {
    let sizes: Vec<(usize, &CaseResult)> = results
        .iter()
        .filter(|r| r.in_sweep)
        .filter_map(|r| match r.shape {
            Shape::Functions(n) => Some((n, r)),
            _ => None,
        })
        .collect();
    if sizes.len() < 2 {
        return;
    }
    println!("\nsweep: median time per function (µs), sizes timed in the same rounds");
    print!("  {:>10}", "functions");
    for side in sides {
        print!(" {:>12}", side.label);
    }
    println!();
    for (n, result) in &sizes {
        print!("  {:>10}", n);
        for samples in &result.samples {
            print!(" {:>12.1}", median(&seconds(samples, time)) / *n as f64 * 1e6);
        }
        println!();
    }
    let (small, first) = sizes[0];
    let (large, last) = sizes[sizes.len() - 1];
    println!("  time per function at {} over that at {}, per round:", large, small);
    for (index, side) in sides.iter().enumerate() {
        let ratios: Vec<f64> = last.samples[index]
            .iter()
            .zip(&first.samples[index])
            .map(|(l, s)| (time(l) / large as f64) / (time(s) / small as f64))
            .collect();
        let ratios = spread(&ratios);
        println!("    {:<16} {:.2}x [{:.2} .. {:.2}]", side.label, ratios.median, ratios.min, ratios.max);
    }
}
