//! Builds a macro crate the way cargo builds it for its users: as a path
//! dependency of a small generated crate, in the default (debug) profile.
//! The library cargo produced is what the timed compiler runs load.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

pub struct MacroLibrary {
    pub label: String,
    pub crate_dir: PathBuf,
    /// The compiled proc-macro library, passed to rustc with `--extern`.
    pub library: PathBuf,
}

/// Builds the macro crate in `crate_dir` with `cargo`, `rustc` being the
/// compiler that the timed runs use (a proc-macro only loads into the
/// compiler that built it).
pub fn build(label: &str, crate_dir: &Path, cargo: &[String], rustc: &Path, work_dir: &Path) -> Result<MacroLibrary, String> {
    let crate_dir = fs::canonicalize(crate_dir).map_err(|e| format!("{}: {}", crate_dir.display(), e))?;
    let package = package_name(&crate_dir)?;
    let directory: String = label.chars().map(|c| if c.is_ascii_alphanumeric() || c == '-' || c == '_' { c } else { '-' }).collect();
    let host = work_dir.join("hosts").join(directory);
    fs::create_dir_all(host.join("src")).map_err(|e| format!("{}: {}", host.display(), e))?;
    let manifest = format!(
        "[package]\nname = \"bench-host\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n\
         [dependencies]\nmacro_under_test = {{ path = {:?}, package = {:?} }}\n\n[workspace]\n",
        crate_dir.display().to_string(),
        package
    );
    write_if_changed(&host.join("Cargo.toml"), &manifest)?;
    write_if_changed(&host.join("src").join("lib.rs"), "")?;
    // An older cargo cannot read a newer one's lock file; the host has no
    // registry dependencies, so nothing is lost by writing it anew.
    let _ = fs::remove_file(host.join("Cargo.lock"));

    let mut command = Command::new(&cargo[0]);
    command
        .args(&cargo[1..])
        .args(["build", "--quiet", "--message-format=json", "--manifest-path"])
        .arg(host.join("Cargo.toml"))
        .env("RUSTC", rustc)
        // One target directory per compiler, so that switching compilers
        // does not rebuild the other's artifacts.
        .env("CARGO_TARGET_DIR", host.join(format!("target-{}", compiler_key(rustc))))
        // The caller's flags would build something users do not get.
        .env_remove("RUSTFLAGS")
        .env_remove("CARGO_ENCODED_RUSTFLAGS")
        .env_remove("CARGO_BUILD_RUSTFLAGS")
        .env_remove("RUSTC_WRAPPER")
        .env_remove("RUSTC_WORKSPACE_WRAPPER");
    for (key, _) in std::env::vars_os() {
        if key.to_string_lossy().starts_with("CARGO_PROFILE_") {
            command.env_remove(key);
        }
    }
    let output = command.output().map_err(|e| format!("could not run {}: {}", cargo.join(" "), e))?;
    let messages = String::from_utf8_lossy(&output.stdout);
    if !output.status.success() {
        return Err(format!(
            "building {} failed ({}):\n{}",
            crate_dir.display(),
            output.status,
            String::from_utf8_lossy(&output.stderr)
        ));
    }
    let library = proc_macro_artifact(&messages)
        .ok_or_else(|| format!("cargo built no proc-macro library for {}", crate_dir.display()))?;
    Ok(MacroLibrary { label: label.to_string(), crate_dir, library })
}

// A directory name that tells compilers apart: their version line.
fn compiler_key(rustc: &Path) -> String {
    let version = Command::new(rustc).arg("--version").output().map(|o| o.stdout).unwrap_or_default();
    String::from_utf8_lossy(&version)
        .trim()
        .chars()
        .map(|c| if c.is_ascii_alphanumeric() || c == '.' { c } else { '-' })
        .collect()
}

// The `name` of the manifest's [package] section.
fn package_name(crate_dir: &Path) -> Result<String, String> {
    let path = crate_dir.join("Cargo.toml");
    let text = fs::read_to_string(&path).map_err(|e| format!("{}: {}", path.display(), e))?;
    let mut in_package = false;
    for line in text.lines() {
        let line = line.trim();
        if line.starts_with('[') {
            in_package = line == "[package]";
        } else if in_package {
            if let Some(rest) = line.strip_prefix("name") {
                if let Some(value) = rest.trim_start().strip_prefix('=') {
                    return Ok(value.trim().trim_matches('"').to_string());
                }
            }
        }
    }
    Err(format!("{} has no [package] name", path.display()))
}

// Rewriting an unchanged file would make cargo rebuild the host.
fn write_if_changed(path: &Path, text: &str) -> Result<(), String> {
    if fs::read_to_string(path).map(|old| old == text).unwrap_or(false) {
        return Ok(());
    }
    fs::write(path, text).map_err(|e| format!("{}: {}", path.display(), e))
}

// The first file of the compiler-artifact message of the proc-macro target;
// the only proc-macro in the host's graph is the crate under test.
fn proc_macro_artifact(messages: &str) -> Option<PathBuf> {
    messages
        .lines()
        .filter(|line| line.contains("\"reason\":\"compiler-artifact\"") && line.contains("\"crate_types\":[\"proc-macro\"]"))
        .find_map(|line| {
            let start = line.find("\"filenames\":[\"")? + "\"filenames\":[\"".len();
            json_string(&line[start..]).map(PathBuf::from)
        })
}

// The JSON string whose text starts at `text` (after its opening quote).
fn json_string(text: &str) -> Option<String> {
    let mut value = String::new();
    let mut chars = text.chars();
    while let Some(c) = chars.next() {
        match c {
            '"' => return Some(value),
            '\\' => match chars.next()? {
                'n' => value.push('\n'),
                't' => value.push('\t'),
                'u' => {
                    let code: String = chars.by_ref().take(4).collect();
                    value.push(char::from_u32(u32::from_str_radix(&code, 16).ok()?)?);
                }
                other => value.push(other),
            },
            c => value.push(c),
        }
    }
    None
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn finds_the_proc_macro_among_the_artifacts() {
        let messages = concat!(
            "{\"reason\":\"build-script-executed\",\"package_id\":\"x\"}\n",
            "{\"reason\":\"compiler-artifact\",\"target\":{\"kind\":[\"proc-macro\"],\"crate_types\":[\"proc-macro\"],",
            "\"name\":\"unsafe_target_feature\"},\"filenames\":[\"/t/a b\\\\c/libunsafe_target_feature-1.so\"],\"fresh\":true}\n",
            "{\"reason\":\"compiler-artifact\",\"target\":{\"kind\":[\"lib\"],\"crate_types\":[\"lib\"],",
            "\"name\":\"bench_host\"},\"filenames\":[\"/t/libbench_host.rlib\"]}\n",
        );
        assert_eq!(proc_macro_artifact(messages), Some(PathBuf::from("/t/a b\\c/libunsafe_target_feature-1.so")));
        assert_eq!(proc_macro_artifact("{\"reason\":\"build-finished\",\"success\":true}\n"), None);
    }
}
