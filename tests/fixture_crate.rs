//! Builds and tests `fixtures/simd-crate`, a crate that uses both macros on
//! real SIMD code, with the cargo that runs this test: once plainly and once
//! with `--cfg tf_extra`, which compiles in its conditional copies.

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

#[test]
fn simd_fixture_crate_builds_and_passes() {
    let fixture = Path::new(env!("CARGO_MANIFEST_DIR")).join("fixtures").join("simd-crate");
    let manifest = fixture.join("Cargo.toml");
    if !fixture.is_dir() {
        eprintln!("skipped: {} is absent", fixture.display());
        return;
    }
    let target = target_root();
    // Separate target directories, so the two flag sets do not rebuild each
    // other's artifacts.
    cargo_test(&manifest, &target.join("simd-crate"), None);
    cargo_test(&manifest, &target.join("simd-crate-extra"), Some("--cfg tf_extra"));
}
