// Compiles the C++ engine with the system's C++ compiler into a static
// archive, and links it and the C++ runtime into the macro library.
//
// buildsys/ holds the parts: the command lines for each compiler family
// (commands.rs), the environment variables that choose the compiler
// (settings.rs, toolchain.rs), the sources and translation units
// (sources.rs) and the compiles themselves (compile.rs). With the `tf-expand`
// feature the archive also holds the tool, for src/bin/tf-expand.rs.

#[path = "buildsys/commands.rs"]
mod commands;
#[path = "buildsys/compile.rs"]
mod compile;
#[path = "buildsys/rustc_version.rs"]
mod rustc_version;
#[path = "buildsys/settings.rs"]
mod settings;
#[path = "buildsys/sources.rs"]
mod sources;
#[path = "buildsys/toolchain.rs"]
mod toolchain;

use std::env;
use std::fs;
use std::path::{Path, PathBuf};

use commands::Optimise;
use std::process::Command;

const LIBRARY: &str = "unsafe_target_feature_engine";

fn main() {
    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let engine = manifest_dir.join("engine");
    let tools = manifest_dir.join("tools");
    let with_tool = env::var_os("CARGO_FEATURE_TF_EXPAND").is_some();

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=buildsys");
    println!("cargo:rerun-if-changed=engine");
    if with_tool {
        println!("cargo:rerun-if-changed=tools");
    }
    // The compile-fail harness must run the same compiler that built us.
    if let Some(rustc) = env::var_os("RUSTC") {
        println!("cargo:rustc-env=TF_RUSTC={}", rustc.to_string_lossy());
    }
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let version = Command::new(rustc).arg("--version").output().ok();
    let version = version.map(|o| String::from_utf8_lossy(&o.stdout).into_owned()).unwrap_or_default();
    for line in rustc_version::directives(rustc_version::minor_version(&version)) {
        println!("{}", line);
    }

    let toolchain = toolchain::from_env(&out_dir);

    let read_list = |name: &str| {
        let list = manifest_dir.join("buildsys").join(name);
        sources::read_list(&fs::read_to_string(&list).unwrap_or_else(|e| panic!("read {}: {}", list.display(), e)))
    };
    let tool_only = read_list("tool-only-sources.txt");
    let optimised = read_list("optimised-sources.txt");
    let (tool_only, macro_sources): (Vec<String>, Vec<String>) =
        sources::cpp_files(&engine, &["tests"]).into_iter().partition(|source| tool_only.contains(source));
    if macro_sources.is_empty() {
        panic!("no C++ sources found under {}", engine.display());
    }
    let mut units: Vec<(String, String, Optimise, Vec<PathBuf>)> =
        sources::units(&macro_sources, &optimised, compile::parallel_jobs(), &|source| {
            fs::metadata(engine.join(source)).map_or(0, |m| m.len())
        })
            .into_iter()
            .map(|unit| {
                let optimise = match unit.level {
                    sources::Level::Optimised => Optimise::Some,
                    sources::Level::Quick => Optimise::QuickCompile,
                };
                (unit.name, String::new(), optimise, unit.sources.iter().map(|f| engine.join(f)).collect())
            })
            .collect();
    if with_tool {
        // The tool without tools/main.cpp, whose main() the Rust binary
        // replaces; a unit per source, since the tool's sources are free to
        // reuse each other's internal names. tf-expand --version names the
        // crate's version.
        let version = format!("#define TF_VERSION \"{}\"\n", env::var("CARGO_PKG_VERSION").unwrap_or_default());
        let engine_files = tool_only.iter().map(|f| (format!("engine-{}", f), engine.join(f)));
        let tool_files = sources::cpp_files(&tools, &[]).into_iter().filter(|f| f != "main.cpp");
        let tool_files: Vec<(String, PathBuf)> = tool_files.map(|f| (format!("tools-{}", f), tools.join(&f))).collect();
        for (name, file) in engine_files.chain(tool_files) {
            let name = name.trim_end_matches(".cpp").replace('/', "-");
            units.push((name, version.clone(), Optimise::Some, vec![file]));
        }
    }

    let units_dir = out_dir.join("engine");
    fs::create_dir_all(&units_dir).expect("create the engine's build directory");
    let dependencies = commands::dependencies(toolchain.family);
    let headers = match dependencies {
        commands::Dependencies::AllHeaders => headers_under(&[&engine, &tools]),
        commands::Dependencies::Makefile => Vec::new(),
    };
    let jobs: Vec<compile::Job> = units
        .iter()
        .map(|(name, prelude, optimise, files)| {
            let unit = units_dir.join(format!("{}.cpp", name));
            write_if_changed(&unit, &sources::unit_text(prelude, files));
            let object = units_dir.join(format!("{}.{}", name, commands::object_extension(toolchain.family)));
            let command = commands::compile_command(&toolchain, *optimise, &[&engine], &unit, &object);
            let mut inputs = vec![unit.clone()];
            inputs.extend(files.iter().cloned());
            inputs.extend(headers.iter().cloned());
            compile::Job { unit, object, command, inputs }
        })
        .collect();
    compile::compile_stale(&jobs, dependencies);

    let archive = out_dir.join(commands::archive_file_name(toolchain.family, LIBRARY));
    let objects: Vec<&Path> = jobs.iter().map(|job| job.object.as_path()).collect();
    compile::archive(&commands::archive_command(&toolchain, &archive, &objects), &archive);
    for line in commands::link_directives(&toolchain, &archive, LIBRARY, with_tool) {
        println!("{}", line);
    }
}

// Rewritten only when different, so that an unchanged unit keeps its time.
fn write_if_changed(path: &Path, text: &str) {
    if fs::read_to_string(path).map_or(true, |old| old != text) {
        fs::write(path, text).unwrap_or_else(|e| panic!("write {}: {}", path.display(), e));
    }
}

fn headers_under(roots: &[&Path]) -> Vec<PathBuf> {
    let mut found = Vec::new();
    let mut pending: Vec<PathBuf> = roots.iter().map(|r| r.to_path_buf()).collect();
    while let Some(dir) = pending.pop() {
        for entry in fs::read_dir(&dir).into_iter().flatten().flatten() {
            let path = entry.path();
            if path.is_dir() {
                pending.push(path);
            } else if path.extension().map_or(false, |e| e == "h") {
                found.push(path);
            }
        }
    }
    found
}
