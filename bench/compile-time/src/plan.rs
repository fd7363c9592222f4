//! Which generated crates to time, and which of them share their rounds.

use crate::generate::Shape;
use crate::options::{Options, REFERENCE_FUNCTIONS};

pub struct Case {
    pub name: String,
    pub shape: Shape,
}

/// Cases timed in the same rounds: one case, or all the sizes of the sweep,
/// so that a change in the machine's load between them cannot pass for a
/// change in the cost per function.
pub struct Group {
    pub cases: Vec<Case>,
    pub sweep: bool,
    pub rounds: usize,
}

pub fn groups(options: &Options) -> Vec<Group> {
    let wanted = |case: &str| options.cases.iter().any(|c| c == case);
    let n = options.functions;
    let mut single = Vec::new();
    if wanted("functions") {
        single.push(Case { name: format!("functions-{}", n), shape: Shape::Functions(n) });
    }
    if wanted("methods") {
        single.push(Case { name: format!("methods-{}", n), shape: Shape::Methods(n) });
    }
    if wanted("specialize") {
        single.push(Case { name: format!("specialize-{}", n), shape: Shape::Specialized(n) });
    }
    if wanted("large-bodies") {
        let (f, s) = options.large_bodies;
        single.push(Case { name: format!("large-bodies-{}x{}", f, s), shape: Shape::LargeBodies(f, s) });
    }
    let mut groups: Vec<Group> = single
        .into_iter()
        .map(|case| {
            let rounds = rounds_for(options, case.shape);
            Group { cases: vec![case], sweep: false, rounds }
        })
        .collect();
    if wanted("sweep") {
        let mut sizes = options.sweep.clone();
        sizes.sort_unstable();
        sizes.dedup();
        let cases = sizes.into_iter().map(|n| Case { name: format!("sweep-{}", n), shape: Shape::Functions(n) }).collect();
        groups.push(Group { cases, sweep: true, rounds: options.rounds });
    }
    groups
}

// Smaller modules get more rounds, up to five times as many, since a short
// run is the more easily disturbed by the rest of the machine.
fn rounds_for(options: &Options, shape: Shape) -> usize {
    let functions = match shape {
        Shape::Functions(n) | Shape::Methods(n) | Shape::Specialized(n) => n,
        Shape::LargeBodies(..) => return options.rounds,
    };
    if options.smoke {
        return options.rounds;
    }
    let factor = (REFERENCE_FUNCTIONS + functions - 1) / functions;
    options.rounds * factor.clamp(1, 5)
}
