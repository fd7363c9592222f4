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
