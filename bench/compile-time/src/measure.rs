//! The timed rounds of one group of cases.

use crate::compile::{Compiler, Mode, Sample};
use crate::generate::Shape;
use crate::macro_build::MacroLibrary;
use crate::plan::{Group, Kind};
use std::path::PathBuf;

/// One generated crate and its samples, `samples[side][round]`.
pub struct CaseResult {
    pub name: String,
    pub shape: Shape,
    pub source_bytes: usize,
    /// What its group was timed together for.
    pub kind: Kind,
    pub samples: Vec<Vec<Sample>>,
}

/// A case's generated crate, written to disk.
pub struct Prepared {
    pub path: PathBuf,
    pub source_bytes: usize,
    /// Compile it once with full analysis before timing it.
    pub verify: bool,
}

pub fn measure(
    compiler: &Compiler,
    mode: Mode,
    group: &Group,
    prepared: &[Prepared],
    sides: &[MacroLibrary],
) -> Result<Vec<CaseResult>, String> {
    // Untimed: proves the expansion type-checks (a macro that answered
    // with an error would look fast) and warms the caches.
    for case in prepared {
        for side in sides {
            compiler.run(if case.verify { Mode::Check } else { mode }, &case.path, &side.library, &side.label)?;
        }
    }
    let mut samples: Vec<Vec<Vec<Sample>>> =
        prepared.iter().map(|_| sides.iter().map(|_| Vec::new()).collect()).collect();
    // Each round runs every case with every side, both orders rotated from
    // round to round.
    for round in 0..group.rounds {
        for c in 0..prepared.len() {
            let case = (round + c) % prepared.len();
            for s in 0..sides.len() {
                let side = (round + s) % sides.len();
                let sample = compiler.run(mode, &prepared[case].path, &sides[side].library, &sides[side].label)?;
                samples[case][side].push(sample);
            }
        }
    }
    Ok(group
        .cases
        .iter()
        .zip(prepared)
        .zip(samples)
        .map(|((case, prepared), samples)| CaseResult {
            name: case.name.clone(),
            shape: case.shape,
            source_bytes: prepared.source_bytes,
            kind: group.kind,
            samples,
        })
        .collect())
}
