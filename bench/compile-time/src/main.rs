//! Compile-time benchmark through the real compiler: generated crates
//! expanded with each macro crate and with an identity macro, in
//! interleaved rounds. See README.md beside this file.

mod child;
mod compile;
mod generate;
mod macro_build;
mod measure;
mod options;
mod plan;
mod report;
mod stats;

use compile::Compiler;
use generate::Shape;
use macro_build::MacroLibrary;
use measure::{CaseResult, Prepared};
use std::fs;
use std::mem::{discriminant, Discriminant};
use std::path::{Path, PathBuf};
use std::process::{exit, Command};

fn main() {
    let repository = Path::new(env!("CARGO_MANIFEST_DIR")).join("..").join("..");
    let repository = fs::canonicalize(&repository).unwrap_or(repository);
    let options = match options::parse(std::env::args().skip(1).collect(), repository) {
        Ok(options) => options,
        Err(message) => {
            if message.is_empty() {
                print!("{}", options::USAGE);
                exit(0);
            }
            eprintln!("compile-time-bench: {}\n\n{}", message, options::USAGE);
            exit(2);
        }
    };
    if let Err(message) = run(&options) {
        eprintln!("compile-time-bench: {}", message);
        exit(1);
    }
}

fn run(options: &options::Options) -> Result<(), String> {
    if let Some(name) = &options.print_case {
        return match plan::groups(options).into_iter().flat_map(|group| group.cases).find(|case| case.name == *name) {
            Some(case) => {
                print!("{}", generate::crate_source(case.shape));
                Ok(())
            }
            None => Err(format!("no case named {} among those planned (see --cases)", name)),
        };
    }
    fs::create_dir_all(&options.work_dir).map_err(|e| format!("{}: {}", options.work_dir.display(), e))?;
    let work_dir = fs::canonicalize(&options.work_dir).map_err(|e| e.to_string())?;
    let rustc = resolve_rustc(options)?;
    let mut cargo = vec![options.cargo.as_ref().map_or("cargo".to_string(), |c| c.display().to_string())];
    if let Some(toolchain) = &options.toolchain {
        cargo.push(format!("+{}", toolchain));
    }

    if options.smoke {
        println!("SMOKE TEST of the compile-time benchmark: one small case, one round; the figures are not a measurement.");
    }
    println!("compiler: {} ({})", version(&rustc), rustc.display());
    println!("measure:  {}", options.mode.describe());

    eprintln!("building the macro crates (debug profile, as a dependency) ...");
    let mut sides = vec![macro_build::build("identity", &options.identity_crate, &cargo, &rustc, &work_dir)?];
    for (index, (label, path)) in options.macro_crates.iter().enumerate() {
        let label = label.clone().unwrap_or_else(|| default_label(path, index, &sides));
        sides.push(macro_build::build(&label, path, &cargo, &rustc, &work_dir)?);
    }
    for side in &sides {
        println!("{:<9} {}", format!("{}:", side.label), side.crate_dir.display());
    }
    println!(
        "rounds:   {} per case{}, sides interleaved and rotated each round\n",
        options.rounds,
        if options.smoke { "" } else { " (more for a single case under 5000 functions)" }
    );

    let compiler = Compiler { rustc, work_dir: work_dir.clone() };
    let mut results: Vec<CaseResult> = Vec::new();
    let mut verified: Vec<Discriminant<Shape>> = Vec::new();
    for group in plan::groups(options) {
        let mut prepared = Vec::new();
        for case in &group.cases {
            let source = generate::crate_source(case.shape);
            let path = work_dir.join("cases").join(format!("{}.rs", case.name));
            fs::create_dir_all(path.parent().unwrap()).map_err(|e| e.to_string())?;
            fs::write(&path, &source).map_err(|e| format!("{}: {}", path.display(), e))?;
            // The other sizes of one kind differ from the first only in how
            // many times the same text repeats.
            let kind = discriminant(&case.shape);
            let verify = options.verify && !verified.contains(&kind);
            verified.push(kind);
            prepared.push(Prepared { path, source_bytes: source.len(), verify });
        }
        let names: Vec<&str> = group.cases.iter().map(|c| c.name.as_str()).collect();
        eprintln!("{} ...", names.join(", "));
        for result in measure::measure(&compiler, options.mode, &group, &prepared, &sides)? {
            report::case(&result, &sides, options.mode);
            results.push(result);
        }
    }
    report::summary(&results, &sides, options);
    Ok(())
}

fn resolve_rustc(options: &options::Options) -> Result<PathBuf, String> {
    if let Some(rustc) = &options.rustc {
        return Ok(rustc.clone());
    }
    // The toolchain's own binary rather than rustup's proxy, so that cargo
    // and the timed runs use one compiler and no proxy sits in the timing.
    let mut command = Command::new("rustc");
    if let Some(toolchain) = &options.toolchain {
        command.arg(format!("+{}", toolchain));
    }
    let output = command.args(["--print", "sysroot"]).output().map_err(|e| format!("could not run rustc: {}", e))?;
    if !output.status.success() {
        return Err(format!("rustc --print sysroot failed: {}", String::from_utf8_lossy(&output.stderr)));
    }
    let sysroot = PathBuf::from(String::from_utf8_lossy(&output.stdout).trim());
    Ok(sysroot.join("bin").join("rustc"))
}

fn version(rustc: &Path) -> String {
    Command::new(rustc)
        .arg("--version")
        .output()
        .map(|o| String::from_utf8_lossy(&o.stdout).trim().to_string())
        .unwrap_or_else(|_| "unknown version".to_string())
}

// The crate directory's name, or a letter where that is taken.
fn default_label(path: &Path, index: usize, taken: &[MacroLibrary]) -> String {
    let name = fs::canonicalize(path)
        .ok()
        .and_then(|p| p.file_name().map(|n| n.to_string_lossy().into_owned()))
        .unwrap_or_default();
    if name.is_empty() || taken.iter().any(|side| side.label == name) {
        ((b'A' + index as u8) as char).to_string()
    } else {
        name
    }
}
