//! What the benchmark prints: a block per case as it finishes, then a
//! summary of the ratios and of the sweep's cost per function.

use crate::compile::{Mode, Sample};
use crate::generate::Shape;
use crate::macro_build::MacroLibrary;
use crate::options::Options;
use crate::plan::Kind;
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
        Shape::Dispatched(n) => format!("#[target_feature_dispatch(\"avx2\", \"sse2\")] on a module of {} functions", n),
        Shape::SpecializedTwo(n) => format!("#[unsafe_target_feature_specialize(\"avx2\", \"sse2\")] on a module of {} functions", n),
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
    dispatch(results, sides);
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
        .filter(|r| r.kind == Kind::Sweep)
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
        let ratios = spread(&growth((large, &last.samples[index]), (small, &first.samples[index])));
        println!("    {:<16} {:.2}x [{:.2} .. {:.2}]", side.label, ratios.median, ratios.min, ratios.max);
    }
}

// Round by round, the time per function of the larger module over that of
// the smaller: 1 when the cost is linear.
fn growth((large, large_samples): (usize, &[Sample]), (small, small_samples): (usize, &[Sample])) -> Vec<f64> {
    large_samples
        .iter()
        .zip(small_samples)
        .map(|(l, s)| (time(l) / large as f64) / (time(s) / small as f64))
        .collect()
}

/// A size of the dispatch case: the dispatched module and its baseline,
/// timed in the same rounds.
struct DispatchPair<'a> {
    functions: usize,
    dispatched: &'a CaseResult,
    specialized: &'a CaseResult,
}

fn dispatch_pairs(results: &[CaseResult]) -> Vec<DispatchPair<'_>> {
    let in_pairs = || results.iter().filter(|r| r.kind == Kind::DispatchPairs);
    let mut pairs: Vec<DispatchPair<'_>> = in_pairs()
        .filter_map(|dispatched| {
            let n = match dispatched.shape {
                Shape::Dispatched(n) => n,
                _ => return None,
            };
            let specialized = in_pairs().find(|r| r.shape == Shape::SpecializedTwo(n))?;
            Some(DispatchPair { functions: n, dispatched, specialized })
        })
        .collect();
    pairs.sort_by_key(|pair| pair.functions);
    pairs
}

// Round by round, one side's figure on the dispatched module over its figure
// on the baseline.
fn pair_ratios(pair: &DispatchPair<'_>, side: usize, pick: fn(&Sample) -> f64) -> Vec<f64> {
    pair.dispatched.samples[side].iter().zip(&pair.specialized.samples[side]).map(|(d, s)| pick(d) / pick(s)).collect()
}

// What the dispatcher adds to the copies of the same module: per size and
// macro crate, the dispatched module over the specializer's, round by round,
// and the time per function of each; then how the dispatched module's time
// per function grows from the smallest size to the largest.
fn dispatch(results: &[CaseResult], sides: &[MacroLibrary]) {
    let pairs = dispatch_pairs(results);
    if pairs.is_empty() {
        return;
    }
    println!(
        "\ndispatch: #[target_feature_dispatch(\"avx2\", \"sse2\")] over #[unsafe_target_feature_specialize(\"avx2\", \"sse2\")] \
         on the same module, sizes timed in the same rounds; median of the per-round ratios [min .. max]"
    );
    println!(
        "  {:>9} {:<12} {:>24} {:>7} {:>9} {:>12} {:>13} {:>17}",
        "functions", "side", "dispatch/specializer", "cpu", "peak RSS", "dispatch RSS", "dispatch µs/fn", "specializer µs/fn"
    );
    for pair in &pairs {
        for (index, side) in sides.iter().enumerate() {
            let ratios = spread(&pair_ratios(pair, index, time));
            let per_function = |result: &CaseResult| median(&seconds(&result.samples[index], time)) / pair.functions as f64 * 1e6;
            println!(
                "  {:>9} {:<12} {:>24} {:>6.2}x {:>8.2}x {:>12} {:>13.1} {:>17.1}",
                pair.functions,
                side.label,
                format!("{:.2}x [{:.2} .. {:.2}]", ratios.median, ratios.min, ratios.max),
                median(&pair_ratios(pair, index, cpu)),
                median(&pair_ratios(pair, index, rss)),
                megabytes(median(&seconds(&pair.dispatched.samples[index], rss))),
                per_function(pair.dispatched),
                per_function(pair.specialized),
            );
        }
    }
    if pairs.len() < 2 {
        return;
    }
    let (first, last) = (&pairs[0], &pairs[pairs.len() - 1]);
    println!(
        "  the dispatched module's time per function at {} over that at {}, per round:",
        last.functions, first.functions
    );
    for (index, side) in sides.iter().enumerate() {
        let ratios = spread(&growth(
            (last.functions, &last.dispatched.samples[index]),
            (first.functions, &first.dispatched.samples[index]),
        ));
        println!("    {:<16} {:.2}x [{:.2} .. {:.2}]", side.label, ratios.median, ratios.min, ratios.max);
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::time::Duration;

    fn sample(millis: u64) -> Sample {
        let t = Duration::from_millis(millis);
        Sample { time: t, wall: t, cpu: Some(t), peak_rss: Some(millis * 1000) }
    }

    // samples[side][round], from milliseconds.
    fn result(name: &str, shape: Shape, kind: Kind, millis: &[&[u64]]) -> CaseResult {
        CaseResult {
            name: name.to_string(),
            shape,
            source_bytes: 0,
            kind,
            samples: millis.iter().map(|rounds| rounds.iter().map(|&m| sample(m)).collect()).collect(),
        }
    }

    #[test]
    fn pairs_each_dispatched_size_with_its_baseline_of_that_size_only() {
        let results = vec![
            // The typical case is a single one, not a size of the pairs.
            result("dispatch-50", Shape::Dispatched(50), Kind::Single, &[&[9]]),
            result("dispatch-5000", Shape::Dispatched(5000), Kind::DispatchPairs, &[&[300, 330]]),
            result("specialize2-5000", Shape::SpecializedTwo(5000), Kind::DispatchPairs, &[&[100, 100]]),
            result("dispatch-500", Shape::Dispatched(500), Kind::DispatchPairs, &[&[40, 30]]),
            result("specialize2-500", Shape::SpecializedTwo(500), Kind::DispatchPairs, &[&[10, 20]]),
            // A size without its baseline has no ratio.
            result("dispatch-700", Shape::Dispatched(700), Kind::DispatchPairs, &[&[1, 1]]),
        ];
        let pairs = dispatch_pairs(&results);
        let found: Vec<(usize, &str, &str)> =
            pairs.iter().map(|p| (p.functions, p.dispatched.name.as_str(), p.specialized.name.as_str())).collect();
        assert_eq!(found, vec![(500, "dispatch-500", "specialize2-500"), (5000, "dispatch-5000", "specialize2-5000")]);
        // Round by round, not a ratio of medians.
        assert_close(&pair_ratios(&pairs[0], 0, time), &[4.0, 1.5]);
        assert_close(&pair_ratios(&pairs[1], 0, time), &[3.0, 3.3]);
        assert_close(&pair_ratios(&pairs[0], 0, rss), &[4.0, 1.5]);
    }

    fn assert_close(got: &[f64], expected: &[f64]) {
        assert_eq!(got.len(), expected.len(), "{:?} against {:?}", got, expected);
        for (g, e) in got.iter().zip(expected) {
            assert!((g - e).abs() < 1e-9, "{:?} against {:?}", got, expected);
        }
    }

    #[test]
    fn growth_of_the_time_per_function_round_by_round() {
        let cases: &[(usize, &[u64], usize, &[u64], &[f64])] = &[
            // Linear: ten times the functions, ten times the time.
            (5000, &[1000, 2000], 500, &[100, 200], &[1.0, 1.0]),
            // Quadratic at forty times the functions.
            (20000, &[16000], 500, &[10], &[40.0]),
            // Each round against its own round: the second is slower on both sizes.
            (1000, &[300, 900], 100, &[10, 30], &[3.0, 3.0]),
        ];
        for &(large, large_ms, small, small_ms, expected) in cases {
            let large_samples: Vec<Sample> = large_ms.iter().map(|&m| sample(m)).collect();
            let small_samples: Vec<Sample> = small_ms.iter().map(|&m| sample(m)).collect();
            assert_close(&growth((large, &large_samples), (small, &small_samples)), expected);
        }
    }
}
