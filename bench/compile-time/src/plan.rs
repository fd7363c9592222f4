//! Which generated crates to time, and which of them share their rounds.

use crate::generate::Shape;
use crate::options::{Options, REFERENCE_FUNCTIONS};

pub struct Case {
    pub name: String,
    pub shape: Shape,
}

/// What the cases of a group are timed together for.
#[derive(Clone, Copy, Debug, PartialEq)]
pub enum Kind {
    /// One case.
    Single,
    /// The functions module at several sizes: the cost per function.
    Sweep,
    /// The dispatched module and its baseline, the same module under the
    /// specializer with the same copies, at several sizes: the dispatcher's
    /// cost over the specializer's, and per function.
    DispatchPairs,
}

/// Cases timed in the same rounds: one case, or several sizes, so that a
/// change in the machine's load between them cannot pass for a change in
/// the cost per function.
pub struct Group {
    pub cases: Vec<Case>,
    pub kind: Kind,
    pub rounds: usize,
}

/// The functions of the typical dispatched module.
pub const TYPICAL_DISPATCH_FUNCTIONS: usize = 50;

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
    if wanted("dispatch-50") {
        let n = TYPICAL_DISPATCH_FUNCTIONS;
        single.push(Case { name: format!("dispatch-{}", n), shape: Shape::Dispatched(n) });
    }
    let mut groups: Vec<Group> = single
        .into_iter()
        .map(|case| {
            let rounds = rounds_for(options, case.shape);
            Group { cases: vec![case], kind: Kind::Single, rounds }
        })
        .collect();
    if wanted("sweep") {
        let cases = sizes(&options.sweep)
            .into_iter()
            .map(|n| Case { name: format!("sweep-{}", n), shape: Shape::Functions(n) })
            .collect();
        groups.push(Group { cases, kind: Kind::Sweep, rounds: options.rounds });
    }
    if wanted("dispatch") {
        let mut cases = Vec::new();
        for n in sizes(&options.dispatch_sizes) {
            cases.push(Case { name: format!("dispatch-{}", n), shape: Shape::Dispatched(n) });
            cases.push(Case { name: format!("specialize2-{}", n), shape: Shape::SpecializedTwo(n) });
        }
        groups.push(Group { cases, kind: Kind::DispatchPairs, rounds: options.rounds });
    }
    groups
}

fn sizes(list: &[usize]) -> Vec<usize> {
    let mut sizes = list.to_vec();
    sizes.sort_unstable();
    sizes.dedup();
    sizes
}

// Smaller modules get more rounds, up to five times as many, since a short
// run is the more easily disturbed by the rest of the machine.
fn rounds_for(options: &Options, shape: Shape) -> usize {
    let functions = match shape {
        Shape::Functions(n)
        | Shape::Methods(n)
        | Shape::Specialized(n)
        | Shape::Dispatched(n)
        | Shape::SpecializedTwo(n) => n,
        Shape::LargeBodies(..) => return options.rounds,
    };
    if options.smoke {
        return options.rounds;
    }
    let factor = (REFERENCE_FUNCTIONS + functions - 1) / functions;
    options.rounds * factor.clamp(1, 5)
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::options::parse;
    use std::path::PathBuf;

    fn plan(arguments: &[&str]) -> Vec<(Kind, Vec<String>)> {
        let options = parse(arguments.iter().map(|a| a.to_string()).collect(), PathBuf::from("/repo")).unwrap();
        groups(&options).into_iter().map(|g| (g.kind, g.cases.into_iter().map(|c| c.name).collect())).collect()
    }

    fn names(list: &[&str]) -> Vec<String> {
        list.iter().map(|n| n.to_string()).collect()
    }

    #[test]
    fn groups_and_case_names() {
        let dispatch_pairs = names(&[
            "dispatch-500",
            "specialize2-500",
            "dispatch-5000",
            "specialize2-5000",
            "dispatch-20000",
            "specialize2-20000",
        ]);
        let cases: Vec<(&[&str], Vec<(Kind, Vec<String>)>)> = vec![
            (
                &[],
                vec![
                    (Kind::Single, names(&["functions-5000"])),
                    (Kind::Single, names(&["methods-5000"])),
                    (Kind::Single, names(&["specialize-5000"])),
                    (Kind::Single, names(&["large-bodies-50x2000"])),
                    (Kind::Single, names(&["dispatch-50"])),
                    (Kind::Sweep, names(&["sweep-500", "sweep-2000", "sweep-5000", "sweep-20000"])),
                    (Kind::DispatchPairs, dispatch_pairs.clone()),
                ],
            ),
            // Quick leaves out the groups of sizes unless they are asked for.
            (
                &["--quick", "--cases", "specialize,dispatch-50"],
                vec![(Kind::Single, names(&["specialize-5000"])), (Kind::Single, names(&["dispatch-50"]))],
            ),
            (&["--quick", "--cases", "dispatch"], vec![(Kind::DispatchPairs, dispatch_pairs)]),
            (
                &["--cases", "dispatch", "--dispatch-sizes", "300,100,300"],
                vec![(Kind::DispatchPairs, names(&["dispatch-100", "specialize2-100", "dispatch-300", "specialize2-300"]))],
            ),
            // The typical module keeps its size whatever --functions says.
            (
                &["--cases", "dispatch-50,functions", "--functions", "80"],
                vec![(Kind::Single, names(&["functions-80"])), (Kind::Single, names(&["dispatch-50"]))],
            ),
            (
                &["--smoke"],
                vec![
                    (Kind::Single, names(&["functions-200"])),
                    (Kind::DispatchPairs, names(&["dispatch-50", "specialize2-50", "dispatch-100", "specialize2-100"])),
                ],
            ),
        ];
        for (arguments, expected) in cases {
            assert_eq!(plan(arguments), expected, "{:?}", arguments);
        }
        let quick = plan(&["--quick"]);
        assert!(quick.iter().all(|(kind, _)| *kind == Kind::Single), "--quick alone times single cases only");
    }

    #[test]
    fn a_bad_case_or_size_is_refused() {
        for arguments in [&["--cases", "dispatch-5000"][..], &["--dispatch-sizes", "500,0"], &["--dispatch-sizes"]] {
            let parsed = parse(arguments.iter().map(|a| a.to_string()).collect(), PathBuf::from("/repo"));
            assert!(parsed.is_err(), "{:?}", arguments);
        }
    }
}
