// Compiles the C++ engine with the system's C++ compiler into a static
// archive, and links it and the C++ runtime into the macro library.
//
// buildsys/ holds the parts: the command lines for each compiler family
// (commands.rs), the environment variables that choose the compiler
// (settings.rs, toolchain.rs), the sources and translation units
// (sources.rs) and the compiles themselves (compile.rs). With the `tf-expand`
// feature the archive also holds the tool, for src/bin/tf-expand.rs. Beside
// the engine it compiles the bridge into an optimised library
// (bridge_library.rs).

#[path = "buildsys/bridge_library.rs"]
mod bridge_library;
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
use std::ffi::{OsStr, OsString};
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

use commands::Optimise;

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
    println!("cargo:rerun-if-changed=src/bridge");
    println!("cargo:rerun-if-env-changed={}", bridge_library::IN_CRATE_VARIABLE);
    println!("cargo:rerun-if-env-changed=RUSTC_WRAPPER");
    if with_tool {
        println!("cargo:rerun-if-changed=tools");
    }
    // The compile-fail harness must run the same compiler that built us.
    let rustc = env::var_os("RUSTC");
    if let Some(rustc) = &rustc {
        println!("cargo:rustc-env=TF_RUSTC={}", rustc.to_string_lossy());
    }
    // The bridge uses a newer compiler's API where it has one.
    let program = rustc.clone().unwrap_or_else(|| OsString::from("rustc"));
    let version = match Command::new(program).arg("--version").output() {
        Ok(output) => String::from_utf8_lossy(&output.stdout).into_owned(),
        Err(_) => String::new(),
    };
    let minor = rustc_version::minor_version(&version);
    let version_directives = rustc_version::directives(minor);
    for line in &version_directives {
        println!("{}", line);
    }

    let toolchain = toolchain::from_env(&out_dir);

    let optimised = sources::read_weighted(&read_text(&manifest_dir.join("buildsys").join("optimised-sources.txt")));
    let quick = sources::read_weighted(&read_text(&manifest_dir.join("buildsys").join("quick-sources.txt")));
    let macro_sources = sources::macro_sources(&engine);
    if macro_sources.is_empty() {
        panic!("no C++ sources found under {}", engine.display());
    }
    let size = |source: &str| fs::metadata(engine.join(source)).map_or(0, |m| m.len());
    let optimised = sources::weights(&optimised, &size);
    // Every other macro source is quick, listed or not.
    let mut quick_sources = Vec::new();
    for source in &macro_sources {
        if !optimised.iter().any(|(listed, _)| listed == source) {
            let weight = match quick.iter().position(|(listed, _)| listed == source) {
                Some(at) => quick[at].1,
                None => None,
            };
            quick_sources.push((source.clone(), weight));
        }
    }
    let quick = sources::weights(&quick_sources, &size);
    let mut units: Vec<UnitPlan> = Vec::new();
    // Heaviest first: compile.rs starts the jobs in order, so the lighter
    // units fill the cores that finish first.
    let mut engine_units = sources::units(&macro_sources, &optimised, &quick, compile::parallel_jobs());
    engine_units.sort_by_key(|unit| std::cmp::Reverse(unit.weight));
    for unit in engine_units {
        let optimise = match unit.level {
            sources::Level::Optimised => Optimise::Some,
            sources::Level::Quick => Optimise::QuickCompile,
        };
        let mut files = Vec::new();
        for source in &unit.sources {
            files.push(engine.join(source));
        }
        // Only the unit with the feature table changes with the compiler.
        let prelude = if unit.sources.iter().any(|source| source == rustc_version::FEATURE_TABLE_SOURCE) {
            rustc_version::feature_table_prelude(minor)
        } else {
            String::new()
        };
        units.push(UnitPlan { name: unit.name, prelude, optimise, files });
    }
    if with_tool {
        // The tool without tools/main.cpp, whose main() the Rust binary
        // replaces; a unit per source, since the tool's sources are free to
        // reuse each other's internal names. tf-expand --version names the
        // crate's version.
        let version = format!("#define TF_VERSION \"{}\"\n", env::var("CARGO_PKG_VERSION").unwrap_or_default());
        let mut files = Vec::new();
        let tool_only = engine.join(sources::TOOL_ONLY_FOLDER);
        for source in sources::cpp_files(&tool_only, &[]) {
            files.push((format!("engine-{}-{}", sources::TOOL_ONLY_FOLDER, source), tool_only.join(&source)));
        }
        for source in sources::cpp_files(&tools, &[]) {
            if source != "main.cpp" {
                files.push((format!("tools-{}", source), tools.join(&source)));
            }
        }
        for (name, file) in files {
            let name = name.trim_end_matches(".cpp").replace('/', "-");
            units.push(UnitPlan { name, prelude: version.clone(), optimise: Optimise::Some, files: vec![file] });
        }
    }

    let units_dir = out_dir.join("engine");
    fs::create_dir_all(&units_dir).expect("create the engine's build directory");
    let dependencies = commands::dependencies(toolchain.family);
    let headers = match dependencies {
        commands::Dependencies::AllHeaders => headers_under(&[&engine, &tools]),
        commands::Dependencies::Makefile => Vec::new(),
    };
    let mut jobs: Vec<compile::Job> = Vec::new();
    for plan in units {
        // Named in the command by file name, in units_dir (compile.rs).
        let unit_name = format!("{}.cpp", plan.name);
        let object_name = format!("{}.{}", plan.name, commands::object_extension(toolchain.family));
        let unit = units_dir.join(&unit_name);
        write_if_changed(&unit, &sources::unit_text(&plan.prelude, &plan.files));
        let object = units_dir.join(&object_name);
        let command =
            commands::compile_command(&toolchain, plan.optimise, &[&engine], Path::new(&unit_name), Path::new(&object_name));
        let mut inputs = vec![unit.clone()];
        inputs.extend_from_slice(&plan.files);
        inputs.extend_from_slice(&headers);
        let made_by = String::new();
        let dir = Some(units_dir.clone());
        jobs.push(compile::Job { unit, object, command, dir, made_by, dependencies, inputs, optional: false });
    }
    // Last: the units are the longest compiles, and on two cores the bridge
    // started first would hold one of them back.
    let bridge_setting = bridge_library::Setting {
        rustc,
        wrapper: env::var_os("RUSTC_WRAPPER"),
        encoded_rustflags: env::var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default(),
        target: env::var("TARGET").unwrap_or_default(),
        host: env::var("HOST").unwrap_or_default(),
        cfgs: bridge_library::cfgs_of(&version_directives),
        phase_timing: env::var_os("CARGO_FEATURE_PHASE_TIMING").is_some(),
        in_crate: env::var_os(bridge_library::IN_CRATE_VARIABLE),
    };
    let bridge_dir = out_dir.join("bridge");
    let bridge = bridge_library::library_file(&bridge_dir);
    let bridge_root = manifest_dir.join("src").join("bridge").join("mod.rs");
    if let Some(command) = bridge_library::command(&bridge_setting, &bridge_root, &bridge, &out_dir) {
        fs::create_dir_all(&bridge_dir).expect("create the bridge's build directory");
        jobs.push(compile::Job {
            unit: bridge_root,
            object: bridge.clone(),
            command,
            dir: None,
            made_by: version.clone(),
            dependencies: commands::Dependencies::Makefile,
            inputs: Vec::new(),
            optional: true,
        });
    }
    let with_bridge = jobs.iter().any(|job| job.optional);
    let bridge_failures = compile::compile_stale(&jobs);

    let archive = out_dir.join(commands::archive_file_name(toolchain.family, LIBRARY));
    let mut objects: Vec<&Path> = Vec::new();
    for job in &jobs {
        if !job.optional {
            objects.push(&job.object);
        }
    }
    compile::archive(&commands::archive_command(&toolchain, &archive, &objects), &archive);
    for line in commands::link_directives(&toolchain, &archive, LIBRARY, with_tool) {
        println!("{}", line);
    }
    // Which bridge the macro holds, for the tests: a failed compile must not
    // go unseen where it should have worked.
    let built = if !with_bridge {
        "module".to_string()
    } else if bridge_failures.is_empty() {
        for line in bridge_library::link_directives(&bridge_dir) {
            println!("{}", line);
        }
        "library".to_string()
    } else {
        // The end of the message: the compiler's own words.
        let message: Vec<char> = bridge_failures.join(" ").replace('\n', " ").chars().collect();
        let reason: String = message[message.len().saturating_sub(300)..].iter().collect();
        format!("module: the library did not build: {}", reason.trim())
    };
    println!("cargo:rustc-env=TF_BRIDGE_BUILT={}", built);
}

// One translation unit to write and compile.
struct UnitPlan {
    name: String,
    // Written before the unit's #includes.
    prelude: String,
    optimise: Optimise,
    files: Vec<PathBuf>,
}

fn read_text(path: &Path) -> String {
    match fs::read_to_string(path) {
        Ok(text) => text,
        Err(error) => panic!("read {}: {}", path.display(), error),
    }
}

// Rewritten only when different, so that an unchanged unit keeps its time.
fn write_if_changed(path: &Path, text: &str) {
    match fs::read_to_string(path) {
        Ok(old) if old == text => {}
        _ => {
            if let Err(error) = fs::write(path, text) {
                panic!("write {}: {}", path.display(), error);
            }
        }
    }
}

fn headers_under(roots: &[&Path]) -> Vec<PathBuf> {
    let mut found = Vec::new();
    let mut pending: Vec<PathBuf> = Vec::new();
    for root in roots {
        pending.push(root.to_path_buf());
    }
    while let Some(dir) = pending.pop() {
        let entries = match fs::read_dir(&dir) {
            Ok(entries) => entries,
            Err(_) => continue,
        };
        for entry in entries {
            let path = match entry {
                Ok(entry) => entry.path(),
                Err(_) => continue,
            };
            if path.is_dir() {
                pending.push(path);
            } else if path.extension() == Some(OsStr::new("h")) {
                found.push(path);
            }
        }
    }
    found
}
