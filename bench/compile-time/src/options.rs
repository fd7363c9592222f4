//! Command-line options.

use crate::compile::Mode;
use std::path::PathBuf;

pub const USAGE: &str = "\
usage: compile-time-bench [options]

Times rustc expanding generated crates with each macro crate and with an
identity macro, interleaved, and prints medians and per-round ratios.

  --macro-crate [LABEL=]PATH  a macro crate to time (repeatable; default: this
                              repository). With two, the last is also compared
                              with the first.
  --identity-crate PATH       the floor (default: bench/compile-time/identity-macro)
  --cases LIST                of functions,methods,specialize,large-bodies,sweep,
                              dispatch-50,dispatch (default: all)
  --functions N               functions (or methods) per module (default 5000)
  --sweep LIST                module sizes of the sweep (default 500,2000,5000,20000)
  --dispatch-sizes LIST       module sizes of the dispatch case, each beside its
                              specializer baseline (default 500,5000,20000)
  --large-bodies F,S          F functions of S statements (default 50,2000)
  --rounds R                  interleaved rounds per case (default 5); a single
                              case under 5000 functions gets up to 5 times as many
  --mode expand|check         expand: expand_crate of -Zno-analysis -Ztime-passes
                              (default); check: wall time of --emit=metadata
  --toolchain NAME            run `rustc +NAME` and `cargo +NAME` (rustup)
  --rustc PATH, --cargo PATH  the compiler and cargo to use
  --work-dir PATH             generated crates and builds (default: target/compile-time-bench)
  --no-verify                 skip the untimed full check of each case's output
  --quick                     3 rounds; without --cases, no sweep and no
                              dispatch sizes
  --smoke                     one small case, one round: a test that the
                              benchmark works, not a measurement
  --print-case NAME           print the source of one case (dispatch-50, ...)
                              and time nothing; the build-cost benchmark's
                              typical user crate is dispatch-50
";

pub struct Options {
    pub macro_crates: Vec<(Option<String>, PathBuf)>,
    pub identity_crate: PathBuf,
    pub cases: Vec<String>,
    pub functions: usize,
    pub sweep: Vec<usize>,
    pub dispatch_sizes: Vec<usize>,
    pub large_bodies: (usize, usize),
    pub rounds: usize,
    pub mode: Mode,
    pub toolchain: Option<String>,
    pub rustc: Option<PathBuf>,
    pub cargo: Option<PathBuf>,
    pub work_dir: PathBuf,
    pub verify: bool,
    pub smoke: bool,
    pub print_case: Option<String>,
}

/// The module size that `--rounds` is meant for.
pub const REFERENCE_FUNCTIONS: usize = 5000;

pub const ALL_CASES: &[&str] =
    &["functions", "methods", "specialize", "large-bodies", "sweep", "dispatch-50", "dispatch"];

/// The dispatch case's sizes in a smoke run: two, so that the cost per
/// function is compared too.
pub const SMOKE_DISPATCH_SIZES: &[usize] = &[50, 100];

pub fn parse(arguments: Vec<String>, repository: PathBuf) -> Result<Options, String> {
    let mut options = Options {
        macro_crates: Vec::new(),
        identity_crate: repository.join("bench").join("compile-time").join("identity-macro"),
        cases: ALL_CASES.iter().map(|c| c.to_string()).collect(),
        functions: REFERENCE_FUNCTIONS,
        sweep: vec![500, 2000, 5000, 20000],
        dispatch_sizes: vec![500, 5000, 20000],
        large_bodies: (50, 2000),
        rounds: 5,
        mode: Mode::Expand,
        toolchain: None,
        rustc: None,
        cargo: None,
        work_dir: repository.join("target").join("compile-time-bench"),
        verify: true,
        smoke: false,
        print_case: None,
    };
    let mut rounds = None;
    let mut quick = false;
    let mut cases_given = false;
    let mut arguments = arguments.into_iter();
    while let Some(argument) = arguments.next() {
        let mut value = || arguments.next().ok_or_else(|| format!("{} needs a value", argument));
        match argument.as_str() {
            "--macro-crate" => {
                let text = value()?;
                options.macro_crates.push(match text.split_once('=') {
                    Some((label, path)) if !label.is_empty() && !label.contains('/') => {
                        (Some(label.to_string()), PathBuf::from(path))
                    }
                    _ => (None, PathBuf::from(text)),
                });
            }
            "--identity-crate" => options.identity_crate = PathBuf::from(value()?),
            "--cases" => {
                let list: Vec<String> = value()?.split(',').map(|c| c.trim().to_string()).collect();
                if let Some(unknown) = list.iter().find(|c| !ALL_CASES.contains(&c.as_str())) {
                    return Err(format!("unknown case `{}` (cases: {})", unknown, ALL_CASES.join(", ")));
                }
                options.cases = list;
                cases_given = true;
            }
            "--functions" => options.functions = positive(&argument, &value()?)?,
            "--sweep" => options.sweep = list(&argument, &value()?)?,
            "--dispatch-sizes" => options.dispatch_sizes = list(&argument, &value()?)?,
            "--large-bodies" => match list(&argument, &value()?)?.as_slice() {
                [functions, statements] => options.large_bodies = (*functions, *statements),
                _ => return Err("--large-bodies takes FUNCTIONS,STATEMENTS".to_string()),
            },
            "--rounds" => rounds = Some(positive(&argument, &value()?)?),
            "--mode" => {
                options.mode = match value()?.as_str() {
                    "expand" => Mode::Expand,
                    "check" => Mode::Check,
                    other => return Err(format!("unknown mode `{}` (expand or check)", other)),
                }
            }
            "--toolchain" => options.toolchain = Some(value()?),
            "--rustc" => options.rustc = Some(PathBuf::from(value()?)),
            "--cargo" => options.cargo = Some(PathBuf::from(value()?)),
            "--work-dir" => options.work_dir = PathBuf::from(value()?),
            "--no-verify" => options.verify = false,
            "--quick" => quick = true,
            "--smoke" => options.smoke = true,
            "--print-case" => options.print_case = Some(value()?),
            "--help" | "-h" => return Err(String::new()),
            other => return Err(format!("unknown option `{}`", other)),
        }
    }
    if options.macro_crates.is_empty() {
        options.macro_crates.push((None, repository));
    }
    if quick && !cases_given {
        options.cases.retain(|c| c != "sweep" && c != "dispatch");
    }
    options.rounds = rounds.unwrap_or(if quick { 3 } else { options.rounds });
    if options.smoke {
        options.cases = vec!["functions".to_string(), "dispatch".to_string()];
        options.functions = options.functions.min(200);
        options.dispatch_sizes = SMOKE_DISPATCH_SIZES.to_vec();
        options.rounds = 1;
    }
    Ok(options)
}

fn positive(option: &str, text: &str) -> Result<usize, String> {
    match text.parse::<usize>() {
        Ok(n) if n > 0 => Ok(n),
        _ => Err(format!("{} takes a positive number, not `{}`", option, text)),
    }
}

fn list(option: &str, text: &str) -> Result<Vec<usize>, String> {
    text.split(',').map(|n| positive(option, n.trim())).collect()
}
