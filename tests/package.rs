//! The published package: `cargo package` ships exactly what a user's build
//! needs, verifies that the packaged crate builds, and the `.crate` it writes
//! works as the dependency of a fresh crate (`fixtures/package-user`), whose
//! tests and doctests then run, and installs a working `tf-expand`.
//! Everything runs offline.

use std::collections::BTreeSet;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

const NAME: &str = "unsafe-target-feature";

/// Files at the root that the package must hold.
const ROOT_FILES: &[&str] =
    &["Cargo.toml", "build.rs", "README.md", "CHANGELOG.md", "LICENSE-MIT", "LICENSE-APACHE"];

/// Files that cargo writes into every package itself.
const CARGO_FILES: &[&str] = &["Cargo.toml.orig", ".cargo_vcs_info.json", "Cargo.lock"];

fn root() -> PathBuf {
    PathBuf::from(env!("CARGO_MANIFEST_DIR"))
}

fn target_root() -> PathBuf {
    // <target>/<profile>/deps/<this test>
    let exe = std::env::current_exe().expect("the test executable's path");
    exe.ancestors().nth(3).expect("the target directory").to_path_buf()
}

fn cargo() -> Command {
    let mut command = Command::new(std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_string()));
    // The outer run's flags are not meant for these builds.
    command.env_remove("RUSTFLAGS").env_remove("CARGO_ENCODED_RUSTFLAGS");
    command
}

fn run(mut command: Command) -> String {
    let described = format!("{:?}", command);
    let output = command.output().unwrap_or_else(|e| panic!("could not run {}: {}", described, e));
    assert!(
        output.status.success(),
        "{} failed ({})\n{}{}",
        described,
        output.status,
        String::from_utf8_lossy(&output.stdout),
        String::from_utf8_lossy(&output.stderr)
    );
    String::from_utf8(output.stdout).expect("UTF-8 output")
}

/// The files below `dir` (relative to the root, `/`-separated) that `keep` accepts.
fn files_below(dir: &str, keep: &dyn Fn(&str) -> bool, out: &mut BTreeSet<String>) {
    let mut pending = vec![root().join(dir)];
    while let Some(dir) = pending.pop() {
        for entry in fs::read_dir(&dir).unwrap_or_else(|e| panic!("read {}: {}", dir.display(), e)) {
            let path = entry.expect("a directory entry").path();
            if path.is_dir() {
                pending.push(path);
                continue;
            }
            let relative = path.strip_prefix(root()).unwrap().to_string_lossy().replace('\\', "/");
            if keep(&relative) {
                out.insert(relative);
            }
        }
    }
}

/// What a user's build needs: the root files, the bridge, the engine's
/// sources without its tests, and the sources of the tf-expand tool.
fn needed_files() -> BTreeSet<String> {
    let mut files: BTreeSet<String> = ROOT_FILES.iter().map(|f| f.to_string()).collect();
    let is_source = |p: &str| p.ends_with(".cpp") || p.ends_with(".h");
    files_below("src", &|_| true, &mut files);
    files_below("buildsys", &|_| true, &mut files);
    files_below("engine", &|p| is_source(p) && !p.starts_with("engine/tests/"), &mut files);
    files_below("tools", &is_source, &mut files);
    files
}

#[test]
fn package_lists_exactly_what_a_build_needs() {
    let mut list = cargo();
    list.current_dir(root()).args(["package", "--list", "--offline", "--allow-dirty"]);
    let listed: BTreeSet<String> =
        run(list).lines().map(|l| l.trim().to_string()).filter(|l| !l.is_empty()).collect();

    let needed = needed_files();
    let missing: Vec<&String> = needed.difference(&listed).collect();
    let extra: Vec<&String> =
        listed.difference(&needed).filter(|f| !CARGO_FILES.contains(&f.as_str())).collect();
    assert!(missing.is_empty(), "the package lacks {:?}", missing);
    assert!(extra.is_empty(), "the package ships what no build needs: {:?}", extra);
}

#[test]
fn packaged_crate_builds_serves_a_fresh_crate_and_installs_tf_expand() {
    let work = target_root().join("package-check");
    let _ = fs::remove_dir_all(&work);
    fs::create_dir_all(&work).expect("create the work directory");

    // Packaging verifies too: it builds the crate from the packaged files alone.
    let package_target = work.join("target");
    let mut package = cargo();
    package.current_dir(root()).args(["package", "--offline", "--allow-dirty", "--target-dir"]).arg(&package_target);
    run(package);

    let version = env!("CARGO_PKG_VERSION");
    let crate_file = package_target.join("package").join(format!("{}-{}.crate", NAME, version));
    let unpacked = work.join("unpacked");
    fs::create_dir_all(&unpacked).expect("create the unpack directory");
    let mut tar = Command::new("tar");
    tar.arg("-xzf").arg(&crate_file).arg("-C").arg(&unpacked);
    run(tar);
    let dependency = unpacked.join(format!("{}-{}", NAME, version));
    assert!(dependency.join("Cargo.toml").is_file(), "{} holds no crate", crate_file.display());

    let user = work.join("package-user");
    copy_tree(&root().join("fixtures").join("package-user"), &user);
    fs::write(user.join("Cargo.toml"), user_manifest(&dependency)).expect("write the user's manifest");
    let mut test = cargo();
    test.current_dir(&user).args(["test", "--offline", "--target-dir"]).arg(work.join("user-target"));
    let output = run(test);
    assert!(output.contains("test result: ok"), "the fresh crate ran no test:\n{}", output);

    // What `cargo install unsafe-target-feature --features tf-expand` builds.
    let install_root = work.join("install");
    let mut install = cargo();
    install
        .args(["install", "--offline", "--quiet", "--features", "tf-expand", "--path"])
        .arg(&dependency)
        .arg("--root")
        .arg(&install_root)
        .arg("--target-dir")
        .arg(work.join("install-target"));
    run(install);
    let tool = install_root.join("bin").join(format!("tf-expand{}", std::env::consts::EXE_SUFFIX));
    let source = work.join("annotated.rs");
    fs::write(&source, "#[unsafe_target_feature(\"avx2\")]\nfn f(x: u32) -> u32 { x }\n").expect("write a source");
    let mut expand = Command::new(&tool);
    expand.arg("--plain").arg(&source);
    let expanded = run(expand);
    assert!(
        expanded.contains("#[target_feature(enable = \"avx2\")]") && expanded.contains("_impl_f"),
        "the installed tf-expand did not expand the function:\n{}",
        expanded
    );
}

fn user_manifest(dependency: &Path) -> String {
    // A TOML literal string takes a Windows path's backslashes as they are.
    format!(
        "[package]\nname = \"package-user\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n\
         [dependencies]\n{} = {{ path = '{}' }}\n\n\
         # Its own workspace, apart from the checkout's.\n[workspace]\n",
        NAME,
        dependency.display()
    )
}

fn copy_tree(from: &Path, to: &Path) {
    let mut pending = vec![(from.to_path_buf(), to.to_path_buf())];
    while let Some((from, to)) = pending.pop() {
        fs::create_dir_all(&to).expect("create a directory");
        for entry in fs::read_dir(&from).unwrap_or_else(|e| panic!("read {}: {}", from.display(), e)) {
            let path = entry.expect("a directory entry").path();
            let target = to.join(path.file_name().unwrap());
            if path.is_dir() {
                pending.push((path, target));
            } else {
                fs::copy(&path, &target).unwrap_or_else(|e| panic!("copy {}: {}", path.display(), e));
            }
        }
    }
}
