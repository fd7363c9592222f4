//! The engine sources that the macro compiles, all in one translation unit.
//! The build cuts them into units by optimisation level and by the jobs it
//! has, so any two may share one: a name that two sources both define (even
//! in anonymous namespaces) fails here, on every machine, and not only where
//! cargo runs the build script with a given number of jobs.

#[allow(dead_code)]
#[path = "../buildsys/commands.rs"]
mod commands;
#[allow(dead_code)]
#[path = "../buildsys/settings.rs"]
mod settings;
#[allow(dead_code)]
#[path = "../buildsys/sources.rs"]
mod sources;

use std::ffi::OsString;
use std::io::Write;
use std::path::Path;
use std::process::{Command, Stdio};

#[test]
fn every_macro_source_compiles_in_one_unit() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let engine = root.join("engine");
    let compiler = std::env::var_os("CXX").unwrap_or_else(|| OsString::from("c++"));
    let words = settings::tool_words(&compiler, &|value| Path::new(value).is_file());
    let name = commands::compiler_name(&words);
    if commands::Family::from_program_name(&name).msvc_syntax() {
        eprintln!("skipped: {} takes no source on standard input", name);
        return;
    }
    let macro_sources = sources::macro_sources(&engine);
    let files: Vec<_> = macro_sources.iter().map(|f| engine.join(f)).collect();
    let text = sources::unit_text("", &files);

    let mut child = Command::new(&words[0])
        .args(&words[1..])
        .args(["-std=c++20", "-fsyntax-only", "-x", "c++", "-I"])
        .arg(&engine)
        .arg("-")
        .stdin(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
        .unwrap_or_else(|e| panic!("run {}: {}", name, e));
    child.stdin.take().unwrap().write_all(text.as_bytes()).unwrap();
    let output = child.wait_with_output().unwrap();
    assert!(output.status.success(), "{}\n{}", text, String::from_utf8_lossy(&output.stderr));
}
