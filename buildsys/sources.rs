// Which C++ sources the build compiles, into which translation units, and
// at which optimisation level.
//
// The macro needs the engine without its tests and without the sources that
// only the tools and tests use, which live in TOOL_ONLY_FOLDER (CMake leaves
// them out of tf_engine by the same path).
// They are compiled as a few translation units, each including a run of the
// sorted sources: the standard headers are parsed and their templates
// generated once per unit instead of once per source, which is most of the
// cost, and neighbouring sources share folders and so headers.
//
// Optimising costs compile time where it buys nothing: most of the engine
// runs once or a few times per macro call (the entry points, diagnostics,
// argument parsing, the dispatcher and the specializer's bookkeeping), and
// only the code that every token passes through makes a macro call faster
// when optimised. Those sources are listed in optimised-sources.txt; the
// rest are built for a quick compile. Each level is cut into runs of about
// equal weight, the measured compile cost written beside each source in
// optimised-sources.txt and quick-sources.txt, as many units as cargo gives
// the build jobs, up to MAX_UNITS: past that, a unit's fixed cost (the
// standard headers) adds more CPU than the cut saves in time. From three
// jobs on, the build cuts MAX_UNITS units and no level with two sources
// stays whole, so that touching one source rebuilds a part of its level:
// the fixed cost is a small part of a unit, and the units start heaviest
// first, so the extra unit fills the core that finishes first. So every
// engine source must compile in one unit with every other: no name defined
// twice, even in an anonymous namespace.

use std::fs;
use std::path::{Path, PathBuf};

pub const MAX_UNITS: usize = 4;

// The folders under engine/ that the macro does not compile: the engine's
// tests, and the code that only the tools and tests use (the lexer, the
// source map, the text printer), which no macro source may include.
pub const TESTS_FOLDER: &str = "tests";
pub const TOOL_ONLY_FOLDER: &str = "tool_support";

// The engine sources the macro compiles, relative to `engine`, sorted.
pub fn macro_sources(engine: &Path) -> Vec<String> {
    cpp_files(engine, &[TESTS_FOLDER, TOOL_ONLY_FOLDER])
}

// How a unit is compiled (commands::compile_command).
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Level {
    // Code that a macro call runs per token or per item.
    Optimised,
    // Everything else: compiled for the shortest compile.
    Quick,
}

pub struct Unit {
    pub name: String,
    pub level: Level,
    pub sources: Vec<String>,
    // The sum of its sources' weights at its level.
    pub weight: u64,
}

// Every .cpp below `root`, relative to it with `/` separators, sorted; the
// folders in `skip` (relative to `root`) are left out. Iterative, so a deep
// directory tree costs no stack.
pub fn cpp_files(root: &Path, skip: &[&str]) -> Vec<String> {
    let mut found = Vec::new();
    let mut pending = vec![PathBuf::new()];
    while let Some(relative) = pending.pop() {
        let dir = root.join(&relative);
        let entries = fs::read_dir(&dir).unwrap_or_else(|e| panic!("read {}: {}", dir.display(), e));
        for entry in entries {
            let entry = entry.expect("read a directory entry");
            let path = relative.join(entry.file_name());
            let name = slashed(&path);
            if entry.file_type().map(|t| t.is_dir()).unwrap_or(false) {
                if !skip.contains(&name.as_str()) {
                    pending.push(path);
                }
            } else if name.ends_with(".cpp") {
                found.push(name);
            }
        }
    }
    found.sort();
    found
}

fn slashed(path: &Path) -> String {
    let mut name = String::new();
    for component in path.components() {
        if !name.is_empty() {
            name.push('/');
        }
        name.push_str(&component.as_os_str().to_string_lossy());
    }
    name
}

// The paths of a list file, one a line with the number written after each,
// if any; `#` starts a comment.
pub fn read_weighted(text: &str) -> Vec<(String, Option<u64>)> {
    let mut entries = Vec::new();
    for line in text.lines() {
        let line = match line.find('#') {
            Some(at) => &line[..at],
            None => line,
        };
        let mut words = line.split_whitespace();
        if let Some(path) = words.next() {
            let weight = match words.next() {
                Some(word) => word.parse().ok(),
                None => None,
            };
            entries.push((path.to_string(), weight));
        }
    }
    entries
}

// The weight of each source of a level: the one listed, else its bytes at
// the listed sources' average cost per byte (a new source before anyone
// measured it), else its bytes.
pub fn weights(optimised: &[(String, Option<u64>)], size: &dyn Fn(&str) -> u64) -> Vec<(String, u64)> {
    let (mut weighed, mut bytes) = (0u64, 0u64);
    for (source, weight) in optimised {
        if let Some(weight) = weight {
            weighed += weight;
            bytes += size(source);
        }
    }
    let mut weights = Vec::with_capacity(optimised.len());
    for (source, weight) in optimised {
        let weight = match weight {
            Some(weight) => *weight,
            None if weighed > 0 && bytes > 0 => size(source) * weighed / bytes,
            None => size(source),
        };
        weights.push((source.clone(), weight));
    }
    weights
}

// The units of `sources` (sorted): those with a weight in `optimised`
// Optimised, the others Quick, weighed by `quick` (1 where it has none);
// each level cut into runs of about equal weight, named `engine-1`,
// `engine-2`, ... with the Optimised runs first. There are `jobs` units in
// all, at least one of each level where a level has sources, and at most
// MAX_UNITS; from 3 jobs on MAX_UNITS, with two or more units for each
// level of two or more sources; none is empty. The weight of a source is the compile time it
// adds to a unit at its level (bench/build-cost/source-weights.py measures
// it), so the units are shared between the levels, and each level cut, for
// the heaviest unit to be as light as it can: they finish together.
pub fn units(sources: &[String], optimised: &[(String, u64)], quick: &[(String, u64)], jobs: usize) -> Vec<Unit> {
    let (mut fast, mut fast_weights) = (Vec::new(), Vec::new());
    let (mut slow, mut slow_weights) = (Vec::new(), Vec::new());
    for source in sources {
        match optimised.iter().position(|(listed, _)| listed == source) {
            Some(at) => {
                fast.push(source.clone());
                fast_weights.push(optimised[at].1.max(1));
            }
            None => {
                let weight = match quick.iter().position(|(listed, _)| listed == source) {
                    Some(at) => quick[at].1,
                    None => 1,
                };
                slow.push(source.clone());
                slow_weights.push(weight.max(1));
            }
        }
    }
    let levels = usize::from(!fast.is_empty()) + usize::from(!slow.is_empty());
    let split = jobs >= 3;
    let count = if split { MAX_UNITS } else { jobs.max(1).min(MAX_UNITS).max(levels) };
    let (fast_total, slow_total) = (sum(&fast_weights), sum(&slow_weights));
    // The units a level keeps at least.
    let least = |sources: &Vec<String>| if split && sources.len() >= 2 { 2 } else { 1 };
    // The Optimised share of `count` whose heaviest unit is lightest.
    let mut fast_count = if slow.is_empty() { count } else { 0 };
    if !fast.is_empty() && !slow.is_empty() {
        let mut best = u64::MAX;
        for n in least(&fast)..=count - least(&slow) {
            let heaviest = (fast_total / n as u64).max(slow_total / (count - n) as u64);
            if heaviest < best {
                best = heaviest;
                fast_count = n;
            }
        }
    }
    let mut units = cut(&fast, &fast_weights, fast_count.min(fast.len()), Level::Optimised);
    units.extend(cut(&slow, &slow_weights, (count - fast_count).min(slow.len()), Level::Quick));
    for (n, unit) in units.iter_mut().enumerate() {
        unit.name = format!("engine-{}", n + 1);
    }
    units
}

fn sum(weights: &[u64]) -> u64 {
    let mut total = 0;
    for weight in weights {
        total += weight;
    }
    total
}

// `sources` in `count` runs of about equal weight, each of at least one
// source.
fn cut(sources: &[String], weights: &[u64], count: usize, level: Level) -> Vec<Unit> {
    let total = sum(weights);
    let mut units = Vec::new();
    let (mut start, mut done) = (0, 0u64);
    for n in 0..count {
        // This run's share of the weight, leaving a source for each run
        // after it.
        let goal = (total * (n as u64 + 1) + count as u64 - 1) / count as u64;
        let mut end = start + 1;
        done += weights[start];
        // The next source joins while its middle comes no later than the goal.
        while end + (count - n - 1) < sources.len() && 2 * done + weights[end] <= 2 * goal {
            done += weights[end];
            end += 1;
        }
        if n + 1 == count {
            end = sources.len();
        }
        let weight = sum(&weights[start..end]);
        units.push(Unit { name: String::new(), level, sources: sources[start..end].to_vec(), weight });
        start = end;
    }
    units
}

// The text of a unit: `prelude`, then an #include of each source by its full
// path, with `/` separators, which every compiler takes.
pub fn unit_text(prelude: &str, sources: &[PathBuf]) -> String {
    let mut text = String::from("// Generated by build.rs: one translation unit of the engine.\n");
    text.push_str(prelude);
    for source in sources {
        text.push_str("#include \"");
        text.push_str(&source.to_string_lossy().replace('\\', "/"));
        text.push_str("\"\n");
    }
    text
}
