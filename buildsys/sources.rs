// Which C++ sources the build compiles, into which translation units, and
// at which optimisation level.
//
// The macro needs the engine without its tests and without the sources that
// only the tools use (listed in tool-only-sources.txt, which CMake reads too).
// They are compiled as a few translation units, each including a run of the
// sorted sources: the standard headers are parsed and their templates
// generated once per unit instead of once per source, which is most of the
// cost, and neighbouring sources share folders and so headers.
//
// Optimising costs compile time where it buys nothing: most of the engine
// runs once or a few times per macro call (the entry points, diagnostics,
// argument parsing, the dispatcher and the specializer's bookkeeping), and
// only the code that every token or every item passes through makes a macro
// call faster when optimised. Those sources are listed in
// optimised-sources.txt; the rest form one unit built for a quick compile.
// The optimised sources are cut into as many units as cargo gives the build
// jobs beside that one, up to MAX_UNITS in all, past which a unit's fixed
// cost outweighs the time it saves. So every engine source must compile in
// one unit with every other: no name defined twice, even in an anonymous
// namespace.

use std::fs;
use std::path::{Path, PathBuf};

pub const MAX_UNITS: usize = 3;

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
    path.components().map(|c| c.as_os_str().to_string_lossy()).collect::<Vec<_>>().join("/")
}

// The paths of a list file: one a line, `#` starts a comment.
pub fn read_list(text: &str) -> Vec<String> {
    text.lines()
        .map(|line| line.split('#').next().unwrap_or("").trim())
        .filter(|line| !line.is_empty())
        .map(str::to_string)
        .collect()
}

// The units of `sources` (sorted): those in `optimised` cut into runs of
// about as many bytes of source each (`size` gives a source's), and the
// others in one Quick unit, named `engine-1`, `engine-2`, ... in that order.
// There are `jobs` units in all, at least one of each level where a level
// has sources, and at most MAX_UNITS; none is empty. Optimised code costs
// about in proportion to its length, measured on the engine's sources.
pub fn units(sources: &[String], optimised: &[String], jobs: usize, size: &dyn Fn(&str) -> u64) -> Vec<Unit> {
    let (fast, quick): (Vec<String>, Vec<String>) = sources.iter().cloned().partition(|s| optimised.contains(s));
    let quick_units = usize::from(!quick.is_empty());
    let count = (jobs.max(1).min(MAX_UNITS).saturating_sub(quick_units)).max(1).min(fast.len());
    let sizes: Vec<u64> = fast.iter().map(|s| size(s).max(1)).collect();
    let total: u64 = sizes.iter().sum();
    let mut units = Vec::new();
    let (mut start, mut done) = (0, 0u64);
    for n in 0..count {
        // This run's share of the bytes, leaving a source for each run
        // after it.
        let goal = (total * (n as u64 + 1) + count as u64 - 1) / count as u64;
        let mut end = start + 1;
        done += sizes[start];
        // The next source joins while its middle comes no later than the goal.
        while end + (count - n - 1) < fast.len() && 2 * done + sizes[end] <= 2 * goal {
            done += sizes[end];
            end += 1;
        }
        if n + 1 == count {
            end = fast.len();
        }
        units.push(Unit { name: String::new(), level: Level::Optimised, sources: fast[start..end].to_vec() });
        start = end;
    }
    if !quick.is_empty() {
        units.push(Unit { name: String::new(), level: Level::Quick, sources: quick });
    }
    for (n, unit) in units.iter_mut().enumerate() {
        unit.name = format!("engine-{}", n + 1);
    }
    units
}

// The text of a unit: `prelude`, then an #include of each source by its full
// path, with `/` separators, which every compiler takes.
pub fn unit_text(prelude: &str, sources: &[PathBuf]) -> String {
    let mut text = String::from("// Generated by build.rs: one translation unit of the engine.\n");
    text.push_str(prelude);
    for source in sources {
        text.push_str(&format!("#include \"{}\"\n", source.display().to_string().replace('\\', "/")));
    }
    text
}
