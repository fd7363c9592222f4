//! What the harnesses that run the compiler themselves share.

use std::fs;
use std::path::PathBuf;

/// The proc-macro library that cargo built for this test run: the newest
/// one next to the test executable.
pub fn macro_library() -> PathBuf {
    let exe = std::env::current_exe().expect("the test executable's path");
    let deps = exe.parent().expect("the deps directory");
    let mut best: Option<(std::time::SystemTime, PathBuf)> = None;
    for entry in fs::read_dir(deps).expect("read the deps directory") {
        let path = entry.expect("a directory entry").path();
        let name = path.file_name().and_then(|n| n.to_str()).unwrap_or("");
        if !(name.starts_with("libunsafe_target_feature-") && name.ends_with(".so")) {
            continue;
        }
        let modified = fs::metadata(&path).and_then(|m| m.modified()).expect("the library's time");
        if best.as_ref().map_or(true, |(t, _)| modified > *t) {
            best = Some((modified, path));
        }
    }
    match best {
        Some((_, path)) => path,
        None => panic!("no libunsafe_target_feature-*.so in {}; run through `cargo test`", deps.display()),
    }
}

/// The compiler that built the macro (build.rs passes it on); a macro
/// library loads only into the compiler version that built it.
pub fn rustc() -> String {
    option_env!("TF_RUSTC").unwrap_or("rustc").to_string()
}

/// Says why a test cannot run here and lets it pass on a developer's
/// machine; under CI (`CI` set to anything but "", "0" or "false") a missing
/// requirement is a failure, so that a green CI run means the test ran.
#[allow(dead_code)] // not every harness has something to skip
pub fn skip_outside_ci(reason: &str) {
    let ci = std::env::var("CI").unwrap_or_default();
    if !(ci.is_empty() || ci == "0" || ci == "false") {
        panic!("{} (CI is set: a missing requirement fails)", reason);
    }
    eprintln!("skipped: {}", reason);
}
