//! Builds and tests `fixtures/simd-crate`, a crate that uses both macros on
//! real SIMD code, with the cargo that runs this test: once plainly and once
//! with `--cfg tf_extra`, which compiles in its conditional copies.

// Shared with the harnesses that load the macro library, which this one does not.
#[allow(dead_code)]
#[path = "compile_fail/support.rs"]
mod support;

use std::path::{Path, PathBuf};
use std::process::Command;

fn target_root() -> PathBuf {
    // <target>/<profile>/deps/<this test>
    let exe = std::env::current_exe().expect("the test executable's path");
    exe.ancestors().nth(3).expect("the target directory").to_path_buf()
}

fn cargo_test(manifest: &Path, target_dir: &Path, rustflags: Option<&str>) {
    let cargo = std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_string());
    let mut command = Command::new(&cargo);
    command.arg("test").arg("--manifest-path").arg(manifest).env("CARGO_TARGET_DIR", target_dir);
    // The outer run's flags are not meant for the fixture; only ours are.
    command.env_remove("RUSTFLAGS").env_remove("CARGO_ENCODED_RUSTFLAGS");
    if let Some(flags) = rustflags {
        command.env("RUSTFLAGS", flags);
    }
    let described = format!(
        "{}{} test --manifest-path {}",
        rustflags.map(|f| format!("RUSTFLAGS=\"{}\" ", f)).unwrap_or_default(),
        cargo,
        manifest.display()
    );
    let status = command.status().unwrap_or_else(|e| panic!("could not run `{}`: {}", described, e));
    assert!(status.success(), "`{}` failed ({})", described, status);
}

/// The minor version of the compiler the tests run with ("rustc 1.63.0").
fn rustc_minor() -> Option<u32> {
    let output = Command::new(support::rustc()).arg("--version").output().ok()?;
    let text = String::from_utf8(output.stdout).ok()?;
    text.split_whitespace().nth(1)?.split('.').nth(1)?.parse().ok()
}

// The conditional copies use AVX-512, whose target features are stable
// from Rust 1.89 on.
const EXTRA_NEEDS_MINOR: u32 = 89;

#[test]
fn simd_fixture_crate_builds_and_passes() {
    let fixture = Path::new(env!("CARGO_MANIFEST_DIR")).join("fixtures").join("simd-crate");
    let manifest = fixture.join("Cargo.toml");
    if !fixture.is_dir() {
        support::skip_outside_ci(&format!("{} is absent", fixture.display()));
        return;
    }
    let target = target_root();
    // Separate target directories, so the two flag sets do not rebuild each
    // other's artifacts. The plain build denies warnings: nothing the macros
    // write may warn in a crate whose own code does not.
    cargo_test(&manifest, &target.join("simd-crate"), Some("-D warnings"));
    match rustc_minor() {
        Some(minor) if minor < EXTRA_NEEDS_MINOR => eprintln!(
            "skipped the --cfg tf_extra build: Rust 1.{} predates the AVX-512 features its copies use (1.{})",
            minor, EXTRA_NEEDS_MINOR
        ),
        _ => cargo_test(&manifest, &target.join("simd-crate-extra"), Some("--cfg tf_extra")),
    }
}
