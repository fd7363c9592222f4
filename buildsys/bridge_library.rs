// The bridge (src/bridge), compiled as an optimised library of its own that
// the macro crate links, beside the engine's compiles.
//
// Cargo builds a macro crate for its users without optimisation, and the
// bridge walks every token that crosses to the engine. Compiled here it is
// optimised whatever the user's profile. It is built by the compiler cargo
// gave us, with the flags cargo gives the crate, for the same host, so that
// the macro crate can link it. Where that compile fails, or cannot work, the
// crate compiles the same files as its module, as cargo would: nothing is
// lost but the speed.

use std::collections::hash_map::DefaultHasher;
use std::ffi::OsString;
use std::hash::{Hash, Hasher};
use std::path::{Path, PathBuf};

use crate::commands::CommandLine;

// The library's crate name, which src/lib.rs names in its `extern crate`.
pub const CRATE_NAME: &str = "unsafe_target_feature_bridge";

// The cfg under which src/lib.rs links the library instead of the module.
pub const CFG: &str = "tf_bridge_library";

// Set to anything but empty or `0`, the library is not built: the bridge is
// compiled as part of the crate, as where the compile fails.
pub const IN_CRATE_VARIABLE: &str = "TF_BRIDGE_IN_CRATE";

// The optimisation of the library. Level 0 compiles in less than half the
// time of level 1 (0.17 against 0.44 CPU-s) but expands a 5,000-function
// module 6-9% slower and the typical 50-function dispatched one 7% slower;
// level 1 started after the engine's units (build.rs) costs two cores no
// wall time. Levels 2 and 3 expand no faster than 1. One codegen unit takes
// less processor time than the default sixteen.
const OPT_LEVEL: &str = "1";
const CODEGEN_UNITS: &str = "1";

// What the build script was given by cargo.
pub struct Setting {
    pub rustc: Option<OsString>,
    // `$RUSTC_WRAPPER`, which cargo runs with the compiler as its first
    // argument; empty counts as unset.
    pub wrapper: Option<OsString>,
    // `$CARGO_ENCODED_RUSTFLAGS`: the flags separated by 0x1F.
    pub encoded_rustflags: String,
    pub target: String,
    pub host: String,
    // The `cargo:rustc-cfg` values the crate gets from the build script.
    pub cfgs: Vec<String>,
    pub phase_timing: bool,
    pub in_crate: Option<OsString>,
}

// The library's compile, or None where the bridge stays in the crate.
pub fn command(setting: &Setting, root: &Path, library: &Path, out_dir: &Path) -> Option<CommandLine> {
    if let Some(value) = &setting.in_crate {
        if !value.is_empty() && value != "0" {
            return None;
        }
    }
    // The macro runs in the compiler, so it is built for the host; a
    // library for another target could not be linked into it.
    if setting.target != setting.host {
        return None;
    }
    let rustc = match &setting.rustc {
        Some(rustc) if !rustc.is_empty() => rustc.clone(),
        _ => return None,
    };
    let mut words: Vec<OsString> = Vec::new();
    match &setting.wrapper {
        Some(wrapper) if !wrapper.is_empty() => words.push(wrapper.clone()),
        _ => {}
    }
    words.push(rustc);
    for flag in setting.encoded_rustflags.split('\u{1f}') {
        if !flag.is_empty() {
            words.push(OsString::from(flag));
        }
    }
    // Ours after the user's, so that these win: a macro must unwind.
    for word in [
        "--crate-name",
        CRATE_NAME,
        "--crate-type",
        "rlib",
        "--edition",
        "2021",
        "--extern",
        "proc_macro",
        "--cap-lints",
        "allow",
        "-C",
        "panic=unwind",
        "-C",
        "debug-assertions=off",
        "-C",
        "overflow-checks=off",
        "-C",
        "debuginfo=0",
    ] {
        words.push(OsString::from(word));
    }
    words.push(OsString::from(format!("-Copt-level={}", OPT_LEVEL)));
    words.push(OsString::from(format!("-Ccodegen-units={}", CODEGEN_UNITS)));
    // Its own symbol names, apart from those of another copy of this crate
    // that the same compiler run may load.
    words.push(OsString::from(format!("-Cmetadata={}", metadata(out_dir))));
    for cfg in &setting.cfgs {
        words.push(OsString::from("--cfg"));
        words.push(OsString::from(cfg));
    }
    if setting.phase_timing {
        words.push(OsString::from("--cfg"));
        words.push(OsString::from("feature=\"phase-timing\""));
    }
    let mut emit = OsString::from("--emit=link=");
    emit.push(library);
    emit.push(",dep-info=");
    emit.push(dependency_file(library));
    words.push(emit);
    words.push(root.as_os_str().to_os_string());
    let program = words.remove(0);
    Some(CommandLine { program, args: words })
}

// The make-style list of the sources the library was compiled from, where
// the compiles of the engine look for theirs.
pub fn dependency_file(library: &Path) -> PathBuf {
    library.with_extension("d")
}

// The library's file in its directory, the directory that cargo is told to
// search for crates.
pub fn library_file(directory: &Path) -> PathBuf {
    directory.join(format!("lib{}.rlib", CRATE_NAME))
}

// What makes the crate link the library it found in `directory`.
pub fn link_directives(directory: &Path) -> Vec<String> {
    vec![format!("cargo:rustc-link-search=crate={}", directory.display()), format!("cargo:rustc-cfg={}", CFG)]
}

// The cfg values among the build script's directives.
pub fn cfgs_of(directives: &[&str]) -> Vec<String> {
    let mut cfgs = Vec::new();
    for line in directives {
        if let Some(cfg) = line.strip_prefix("cargo:rustc-cfg=") {
            cfgs.push(cfg.to_string());
        }
    }
    cfgs
}

fn metadata(out_dir: &Path) -> String {
    let mut hasher = DefaultHasher::new();
    out_dir.hash(&mut hasher);
    format!("{:016x}", hasher.finish())
}
