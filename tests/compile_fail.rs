//! Compile-fail harness: runs the compiler with the built macro on every
//! `fixtures/compile-fail/*.rs` and compares the errors it reports with the
//! expectations written in the fixture, one per line:
//!
//! ```text
//! //@ error LINE:COL: MESSAGE
//! //@ warning LINE:COL: MESSAGE
//! ```
//!
//! LINE is `^` for the nearest line above that is not an expectation (the
//! code that an expectation follows, however many expectations stand
//! between), `+N` or `-N` for the line N after or before the expectation's
//! own, or a plain number for that line of the file. The relative forms
//! keep their meaning when lines are inserted above them.
//!
//! The expectations are a multiset: every reported error must be expected
//! and every expected one reported, at that line and column with exactly
//! that message (an error code such as `[E0412]` is not part of the
//! message). A fixture without error expectations must compile cleanly.
//! Warnings are compared the same way in a fixture that expects any, and
//! not looked at in the others.
//!
//! Besides the crate, a fixture may use `pre` (test-support/pre-macro), an
//! attribute macro that rewrites a function body before ours sees it.
//!
//! `TF_BLESS=1 cargo test --test compile_fail` rewrites the expectations of
//! each fixture that disagrees with the compiler from what it reports.

use std::collections::BTreeMap;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

#[path = "compile_fail/support.rs"]
mod support;
use support::{macro_library, rustc};

#[derive(Clone, Copy, Debug, PartialEq, Eq, PartialOrd, Ord)]
enum Level {
    Error,
    Warning,
}

impl Level {
    fn name(self) -> &'static str {
        match self {
            Level::Error => "error",
            Level::Warning => "warning",
        }
    }
}

#[derive(Clone, Debug, PartialEq, Eq, PartialOrd, Ord)]
struct Error {
    level: Level,
    line: u32,
    column: u32,
    message: String,
}

impl std::fmt::Display for Error {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        write!(f, "{} {}:{}: {}", self.level.name(), self.line, self.column, self.message)
    }
}

/// The `//@ error LINE:COL: MESSAGE` and `//@ warning LINE:COL: MESSAGE`
/// lines of a fixture, with their lines as numbers of the file's lines.
fn expectations(source: &str) -> Result<Vec<Error>, String> {
    let mut out = Vec::new();
    // The number of the last line that is not an expectation, 0 before one.
    let mut above = 0u32;
    for (index, line) in source.lines().enumerate() {
        let number = index as u32 + 1;
        let rest = match line.trim_start().strip_prefix("//@") {
            Some(rest) => rest.trim_start(),
            None => {
                above = number;
                continue;
            }
        };
        let bad = || {
            format!("line {}: expected `//@ error|warning LINE:COL: MESSAGE`, found `{}`", number, line)
        };
        let (level, rest) = match (rest.strip_prefix("error "), rest.strip_prefix("warning ")) {
            (Some(rest), _) => (Level::Error, rest),
            (_, Some(rest)) => (Level::Warning, rest),
            _ => return Err(bad()),
        };
        let (location, message) = rest.split_once(": ").ok_or_else(bad)?;
        let (l, c) = location.trim().split_once(':').ok_or_else(bad)?;
        let line = expected_line(l, number, above).ok_or_else(bad)?;
        let column = c.parse().map_err(|_| bad())?;
        out.push(Error { level, line, column, message: message.trim_end().to_string() });
    }
    Ok(out)
}

/// The line that LINE names in an expectation on line `number`, below the
/// code line `above`; None for a LINE that names no line of the file.
fn expected_line(text: &str, number: u32, above: u32) -> Option<u32> {
    let digits = |t: &str| if !t.is_empty() && t.bytes().all(|b| b.is_ascii_digit()) { t.parse::<u32>().ok() } else { None };
    let line = if text == "^" {
        above
    } else if let Some(after) = text.strip_prefix('+') {
        number.checked_add(digits(after)?)?
    } else if let Some(before) = text.strip_prefix('-') {
        number.checked_sub(digits(before)?)?
    } else {
        digits(text)?
    };
    if line == 0 {
        None
    } else {
        Some(line)
    }
}

/// With `TF_BLESS=1` the harness rewrites a fixture whose expectations
/// differ from what the compiler reports: review the diff before keeping it.
fn blessing() -> bool {
    std::env::var("TF_BLESS").map_or(false, |v| v == "1")
}

/// `source` with its expectation lines replaced by `reported`'s, each on the
/// line after the one it is reported at, as `^`, so that no line number
/// needs to shift.
fn blessed(source: &str, reported: &[Error]) -> String {
    let mut out = String::new();
    for (index, line) in source.lines().enumerate() {
        if line.trim_start().starts_with("//@") {
            continue;
        }
        out.push_str(line);
        out.push('\n');
        let number = index as u32 + 1;
        let indent: String = line.chars().take_while(|c| c.is_whitespace()).collect();
        for e in reported.iter().filter(|e| e.line == number) {
            out.push_str(&format!("{}//@ {} ^:{}: {}\n", indent, e.level.name(), e.column, e.message));
        }
    }
    out
}

/// The errors and warnings in the compiler's human-readable output: a header
/// `error: MESSAGE` (or `error[CODE]: MESSAGE`, and the same with `warning`)
/// followed by its primary location ` --> FILE:LINE:COL`. Those with no
/// location are returned with line 0, apart from the closing summaries
/// ("aborting due to ...", "N warnings emitted").
fn reported(output: &str) -> Vec<Error> {
    let mut out: Vec<Error> = Vec::new();
    // The diagnostic whose location is still to come.
    let mut open: Option<usize> = None;
    for line in output.lines() {
        let header = match (line.strip_prefix("error"), line.strip_prefix("warning")) {
            (Some(rest), _) => Some((Level::Error, rest)),
            (_, Some(rest)) => Some((Level::Warning, rest)),
            _ => None,
        };
        if let Some((level, rest)) = header {
            open = None;
            let message = match (rest.strip_prefix(": "), rest.starts_with('[')) {
                (Some(message), _) => message,
                (None, true) => match rest.split_once("]: ") {
                    Some((_, message)) => message,
                    None => continue,
                },
                _ => continue,
            };
            if message.starts_with("aborting due to") || is_warning_count(message) {
                continue;
            }
            out.push(Error { level, line: 0, column: 0, message: message.to_string() });
            open = Some(out.len() - 1);
        } else if line.starts_with("note") || line.starts_with("help") {
            open = None;
        } else if let (Some(index), Some(location)) = (open, line.trim_start().strip_prefix("--> ")) {
            let mut parts = location.rsplitn(3, ':');
            let column = parts.next().and_then(|c| c.parse().ok());
            let line = parts.next().and_then(|l| l.parse().ok());
            if let (Some(line), Some(column)) = (line, column) {
                out[index].line = line;
                out[index].column = column;
            }
            open = None;
        }
    }
    out
}

/// "1 warning emitted", "3 warnings emitted".
fn is_warning_count(message: &str) -> bool {
    let (count, rest) = message.split_once(' ').unwrap_or(("", ""));
    !count.is_empty()
        && count.bytes().all(|b| b.is_ascii_digit())
        && (rest == "warning emitted" || rest == "warnings emitted")
}

/// Expected errors that were not reported, and reported ones that were not
/// expected, counting repeats.
fn difference(expected: &[Error], reported: &[Error]) -> (Vec<Error>, Vec<Error>) {
    let mut counts: BTreeMap<&Error, i64> = BTreeMap::new();
    for e in expected {
        *counts.entry(e).or_insert(0) += 1;
    }
    for r in reported {
        *counts.entry(r).or_insert(0) -= 1;
    }
    let mut missing = Vec::new();
    let mut unexpected = Vec::new();
    for (error, count) in counts {
        for _ in 0..count.max(0) {
            missing.push(error.clone());
        }
        for _ in 0..(-count).max(0) {
            unexpected.push(error.clone());
        }
    }
    (missing, unexpected)
}

/// The libraries a fixture may use: the crate's macros, `pre`
/// (test-support/pre-macro), a macro that runs before them, and
/// `dispatched_library` (test-support/dispatched-library), a crate with a
/// public dispatched module, as a downstream crate sees it.
struct Libraries {
    macro_crate: PathBuf,
    pre: PathBuf,
    dispatched: PathBuf,
}

/// Builds a library that fixtures use, of `crate_type` and named `name`,
/// from `source`, with the compiler that runs the fixtures (which a macro
/// library must match); `externs` are its own dependencies.
fn build_library(source: &Path, crate_type: &str, name: &str, externs: &[String], out: &Path) -> PathBuf {
    fs::create_dir_all(out.parent().expect("a directory")).expect("create the output directory");
    let output = Command::new(rustc())
        .args(["--edition", "2021", "--crate-type", crate_type, "--crate-name", name])
        .args(externs.iter().flat_map(|e| ["--extern", e.as_str()]))
        .arg(source)
        .arg("-o")
        .arg(out)
        .output()
        .expect("run rustc");
    assert!(
        output.status.success(),
        "building {} failed:\n{}",
        source.display(),
        String::from_utf8_lossy(&output.stderr)
    );
    out.to_path_buf()
}

fn build_pre(root: &Path, out_dir: &Path) -> PathBuf {
    let source = root.join("test-support").join("pre-macro").join("src").join("lib.rs");
    build_library(&source, "proc-macro", "pre", &[], &out_dir.join("libpre.so"))
}

fn build_dispatched_library(root: &Path, macro_crate: &Path, out_dir: &Path) -> PathBuf {
    let source = root.join("test-support").join("dispatched-library").join("lib.rs");
    let externs = [format!("unsafe_target_feature={}", macro_crate.display())];
    build_library(&source, "rlib", "dispatched_library", &externs, &out_dir.join("libdispatched_library.rlib"))
}

/// Compiles one fixture; returns the failure report, if any.
fn check(root: &Path, fixture: &Path, libraries: &Libraries, out_dir: &Path) -> Option<String> {
    let relative = fixture.strip_prefix(root).unwrap_or(fixture);
    let source = fs::read_to_string(fixture).expect("read the fixture");
    let expected = match expectations(&source) {
        Ok(e) => e,
        Err(message) => return Some(format!("{}: {}", relative.display(), message)),
    };
    let stem = fixture.file_stem().unwrap().to_string_lossy().to_string();
    let out_dir = out_dir.join(&stem);
    fs::create_dir_all(&out_dir).expect("create the output directory");
    let output = Command::new(rustc())
        .current_dir(root)
        .args(["--edition", "2021", "--crate-type", "lib", "--crate-name", "fixture"])
        .args(["--emit", "metadata", "--color", "never", "--error-format", "human"])
        .arg("--extern")
        .arg(format!("unsafe_target_feature={}", libraries.macro_crate.display()))
        .arg("--extern")
        .arg(format!("pre={}", libraries.pre.display()))
        .arg("--extern")
        .arg(format!("dispatched_library={}", libraries.dispatched.display()))
        // Where the library's own dependency, the macro crate, is.
        .arg("-L")
        .arg(format!("dependency={}", libraries.macro_crate.parent().unwrap_or(Path::new(".")).display()))
        .arg("--out-dir")
        .arg(&out_dir)
        .arg(relative)
        .output()
        .expect("run rustc");
    let stderr = String::from_utf8_lossy(&output.stderr).to_string();
    let mut got = reported(&stderr);
    if !expected.iter().any(|e| e.level == Level::Warning) {
        got.retain(|e| e.level != Level::Warning);
    }
    got.sort();
    let (missing, unexpected) = difference(&expected, &got);
    let clean_failure = !expected.iter().any(|e| e.level == Level::Error) && !output.status.success();
    if missing.is_empty() && unexpected.is_empty() && !clean_failure {
        return None;
    }
    if blessing() && got.iter().all(|e| e.line > 0) {
        fs::write(fixture, blessed(&source, &got)).expect("write the blessed fixture");
        eprintln!("blessed {}", relative.display());
        return None;
    }
    let mut report = format!("{}:\n", relative.display());
    for e in &missing {
        report += &format!("  - expected, not reported: {}\n", e);
    }
    for e in &unexpected {
        report += &format!("  + reported, not expected: {}\n", e);
    }
    if clean_failure && unexpected.is_empty() {
        report += &format!("  compiler failed ({}) with no error to compare\n", output.status);
    }
    report += "  compiler output:\n";
    for line in stderr.lines() {
        report += &format!("    | {}\n", line);
    }
    Some(report)
}

#[test]
fn compile_fail_fixtures() {
    let root = PathBuf::from(env!("CARGO_MANIFEST_DIR"));
    let dir = root.join("fixtures").join("compile-fail");
    let mut fixtures: Vec<PathBuf> = match fs::read_dir(&dir) {
        Ok(entries) => entries
            .map(|e| e.expect("a directory entry").path())
            .filter(|p| p.extension().map_or(false, |e| e == "rs"))
            .collect(),
        Err(_) => {
            support::skip_outside_ci(&format!("{} does not exist", dir.display()));
            return;
        }
    };
    fixtures.sort();
    assert!(!fixtures.is_empty(), "no fixtures in {}", dir.display());
    let out_dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("compile-fail");
    let macro_crate = macro_library();
    let dispatched = build_dispatched_library(&root, &macro_crate, &out_dir);
    let libraries = Libraries { macro_crate, pre: build_pre(&root, &out_dir), dispatched };

    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<String>> = Mutex::new(Vec::new());
    let threads = thread::available_parallelism().map(|n| n.get()).unwrap_or(1).min(fixtures.len());
    thread::scope(|scope| {
        for _ in 0..threads {
            scope.spawn(|| loop {
                let index = next.fetch_add(1, Ordering::SeqCst);
                if index >= fixtures.len() {
                    break;
                }
                if let Some(report) = check(&root, &fixtures[index], &libraries, &out_dir) {
                    failures.lock().unwrap().push(report);
                }
            });
        }
    });
    let mut failures = failures.into_inner().unwrap();
    failures.sort();
    if !failures.is_empty() {
        panic!(
            "{} of {} compile-fail fixtures failed (with {}):\n\n{}",
            failures.len(),
            fixtures.len(),
            libraries.macro_crate.display(),
            failures.join("\n")
        );
    }
    println!("{} compile-fail fixtures passed", fixtures.len());
}

#[test]
fn reads_expectations_and_compiler_output() {
    let fixture = "fn f() {}\n  //@ error 3:7: expected string literal\n//@ error 10:1: unexpected token\n\
                   //@ warning 4:4: function `f` is never used\n";
    let error = |line, column, message: &str| Error { level: Level::Error, line, column, message: message.into() };
    let warning =
        |line, column, message: &str| Error { level: Level::Warning, line, column, message: message.into() };
    assert_eq!(
        expectations(fixture).unwrap(),
        vec![
            error(3, 7, "expected string literal"),
            error(10, 1, "unexpected token"),
            warning(4, 4, "function `f` is never used"),
        ]
    );
    for bad in ["//@ eror 1:1: x", "//@ error 1: x", "//@ warn 1:1: x", "//@ warning1:1: x"] {
        assert!(expectations(bad).is_err(), "{}", bad);
    }

    let output = "\
warning: unused variable: `x`
 --> a.rs:1:5
  |
error: expected string literal
 --> a.rs:3:25
  |
3 | #[unsafe_target_feature(avx2)]
  |                         ^^^^

error[E0220]: associated type `Output` not found for `Self`
  --> a.rs:12:34
   |
note: something else
  --> a.rs:1:1
error: no location
warning[E0170]: coded
 --> a.rs:7:2
warning: 2 warnings emitted
warning: 1 warning emitted
error: aborting due to 3 previous errors; 2 warnings emitted
";
    assert_eq!(
        reported(output),
        vec![
            warning(1, 5, "unused variable: `x`"),
            error(3, 25, "expected string literal"),
            error(12, 34, "associated type `Output` not found for `Self`"),
            error(0, 0, "no location"),
            warning(7, 2, "coded"),
        ]
    );
}

#[test]
fn difference_counts_repeats() {
    let e = |line, message: &str| Error { level: Level::Error, line, column: 1, message: message.into() };
    let (missing, unexpected) =
        difference(&[e(1, "a"), e(1, "a"), e(2, "b")], &[e(1, "a"), e(2, "b"), e(2, "b"), e(3, "c")]);
    assert_eq!(missing, vec![e(1, "a")]);
    assert_eq!(unexpected, vec![e(2, "b"), e(3, "c")]);

    // The same place and text as an error is not the expected warning.
    let w = Error { level: Level::Warning, ..e(1, "a") };
    let (missing, unexpected) = difference(&[w.clone()], &[e(1, "a")]);
    assert_eq!((missing, unexpected), (vec![w], vec![e(1, "a")]));
}

#[test]
fn relative_lines_name_the_code_above_or_an_offset() {
    let fixture = "\
fn f() {}
//@ error ^:4: first
//@ error ^:5: second, under the same code line
//@ warning -2:1: two above
// a plain comment is code for `^`
//@ error ^:2: the comment
//@ error +2:3: two below

fn g() {}
";
    let line_of = |e: &Error| (e.line, e.message.clone());
    let read: Vec<(u32, String)> = expectations(fixture).unwrap().iter().map(line_of).collect();
    let expected: Vec<(u32, String)> = [
        (1, "first"),
        (1, "second, under the same code line"),
        (2, "two above"),
        (5, "the comment"),
        (9, "two below"),
    ]
    .iter()
    .map(|&(l, m)| (l, m.to_string()))
    .collect();
    assert_eq!(read, expected);
    // Lines that name no line of the file, or are no number.
    for bad in ["//@ error ^:1: x", "//@ error -1:1: x", "//@ error 0:1: x", "//@ error +:1: x", "//@ error -+1:1: x", "//@ error ^1:1: x"] {
        assert!(expectations(bad).is_err(), "{}", bad);
    }
}

#[test]
fn blessing_writes_relative_lines_that_read_back() {
    // Stale expectations, absolute and relative, replaced by what was
    // reported: each error under its line as `^`, in the order reported.
    let fixture = "\
fn a() {}
//@ error 1:1: stale
    fn b() {}
    //@ error ^:9: stale too
fn c() {}
";
    let error = |line, column, message: &str| Error { level: Level::Error, line, column, message: message.into() };
    let warning = Error { level: Level::Warning, ..error(5, 2, "w") };
    let reported = vec![error(3, 5, "in b"), error(5, 1, "in c"), warning.clone(), error(3, 7, "again in b")];
    let blessed = blessed(fixture, &reported);
    assert_eq!(
        blessed,
        "\
fn a() {}
    fn b() {}
    //@ error ^:5: in b
    //@ error ^:7: again in b
fn c() {}
//@ error ^:1: in c
//@ warning ^:2: w
"
    );
    // Read back, the blessed expectations are exactly what was reported,
    // at the lines of the original fixture's code.
    let mut read = expectations(&blessed).unwrap();
    read.sort();
    let mut reported = reported;
    for e in reported.iter_mut() {
        e.line = match e.line {
            3 => 2,
            5 => 5,
            other => other,
        };
    }
    reported.sort();
    assert_eq!(read, reported);
}
