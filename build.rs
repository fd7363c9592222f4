// Compiles the C++ engine (every engine/**/*.cpp outside engine/tests/) with
// the system's C++ compiler, one process per file in parallel, archives it
// and links it statically into the macro library with the C++ runtime.
//
// Objects are reused while they are newer than every file their compiler
// dependency list names, so a change under engine/ recompiles only what it
// touches.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;
use std::time::SystemTime;

const LIBRARY: &str = "unsafe_target_feature_engine";
const FLAGS: &[&str] = &["-std=c++20", "-O2", "-fPIC"];

fn main() {
    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let engine = manifest_dir.join("engine");

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=engine");
    println!("cargo:rerun-if-env-changed=CXX");
    println!("cargo:rerun-if-env-changed=AR");
    // The compile-fail harness must run the same compiler that built us.
    if let Some(rustc) = env::var_os("RUSTC") {
        println!("cargo:rustc-env=TF_RUSTC={}", rustc.to_string_lossy());
    }

    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    let ar = env::var("AR").unwrap_or_else(|_| "ar".to_string());
    check_compiler(&cxx);

    let mut sources = Vec::new();
    collect_sources(&engine, &engine.join("tests"), &mut sources);
    sources.sort();
    if sources.is_empty() {
        panic!("no C++ sources found under {}", engine.display());
    }

    let objects_dir = out_dir.join("engine");
    fs::create_dir_all(&objects_dir).expect("create the object directory");
    let command_line = format!("{} {} -I {}", cxx, FLAGS.join(" "), engine.display());
    let stamp = objects_dir.join("command-line");
    let same_command = fs::read_to_string(&stamp).map(|s| s == command_line).unwrap_or(false);

    let jobs: Vec<(PathBuf, PathBuf)> = sources
        .iter()
        .map(|source| {
            let relative = source.strip_prefix(&engine).unwrap();
            let name = relative.to_string_lossy().replace(['/', '\\'], "__");
            (source.clone(), objects_dir.join(format!("{}.o", name)))
        })
        .collect();
    let stale: Vec<&(PathBuf, PathBuf)> =
        jobs.iter().filter(|(_, object)| !same_command || !up_to_date(object)).collect();
    compile_all(&cxx, &engine, &stale);
    fs::write(&stamp, &command_line).expect("write the command-line stamp");

    let archive = out_dir.join(format!("lib{}.a", LIBRARY));
    let _ = fs::remove_file(&archive);
    let mut archiver = Command::new(&ar);
    archiver.arg("crs").arg(&archive);
    for (_, object) in &jobs {
        archiver.arg(object);
    }
    match archiver.status() {
        Ok(status) if status.success() => {}
        Ok(status) => panic!("`{}` failed to archive the engine ({})", ar, status),
        Err(error) => panic!(
            "could not run the archiver `{}` ($AR, else `ar`): {}; install binutils (apt-get install binutils)",
            ar, error
        ),
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", LIBRARY);
    let target = env::var("TARGET").unwrap_or_default();
    let runtime = if target.contains("apple") || target.contains("freebsd") { "c++" } else { "stdc++" };
    println!("cargo:rustc-link-lib=dylib={}", runtime);
}

fn check_compiler(cxx: &str) {
    let found = Command::new(cxx).arg("--version").output().map(|o| o.status.success()).unwrap_or(false);
    if !found {
        panic!(
            "\n\nunsafe-target-feature needs a C++20 compiler to build its engine, and `{}` could not be run.\n\
             Set $CXX to one, or install g++ (Debian/Ubuntu: apt-get install g++), which provides `c++`.\n\n",
            cxx
        );
    }
}

// Every .cpp below `dir`, skipping `excluded` (the engine's own tests).
// Iterative, so a deep directory tree costs no stack.
fn collect_sources(dir: &Path, excluded: &Path, out: &mut Vec<PathBuf>) {
    let mut pending = vec![dir.to_path_buf()];
    while let Some(dir) = pending.pop() {
        let entries = fs::read_dir(&dir).unwrap_or_else(|e| panic!("read {}: {}", dir.display(), e));
        for entry in entries {
            let path = entry.expect("read a directory entry").path();
            if path.is_dir() {
                if path != excluded {
                    pending.push(path);
                }
            } else if path.extension().map_or(false, |e| e == "cpp") {
                out.push(path);
            }
        }
    }
}

fn modified(path: &Path) -> Option<SystemTime> {
    fs::metadata(path).and_then(|m| m.modified()).ok()
}

// The object exists and is newer than every file in its dependency list.
fn up_to_date(object: &Path) -> bool {
    let built = match modified(object) {
        Some(t) => t,
        None => return false,
    };
    let deps = match fs::read_to_string(object.with_extension("d")) {
        Ok(text) => text,
        Err(_) => return false,
    };
    let list = match deps.find(": ") {
        Some(at) => &deps[at + 2..],
        None => return false,
    };
    // Make syntax: backslash-newline continues a line, "\ " is a space.
    let list = list.replace("\\\n", " ").replace("\\ ", "\u{0}");
    list.split_whitespace()
        .map(|p| p.replace('\u{0}', " "))
        .all(|p| modified(Path::new(&p)).map_or(false, |t| t <= built))
}

fn compile_all(cxx: &str, engine: &Path, jobs: &[&(PathBuf, PathBuf)]) {
    if jobs.is_empty() {
        return;
    }
    let mut threads = thread::available_parallelism().map(|n| n.get()).unwrap_or(1);
    if let Some(cargo_jobs) = env::var("NUM_JOBS").ok().and_then(|n| n.parse::<usize>().ok()) {
        threads = threads.min(cargo_jobs.max(1));
    }
    let threads = threads.min(jobs.len());
    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<String>> = Mutex::new(Vec::new());
    thread::scope(|scope| {
        for _ in 0..threads {
            scope.spawn(|| loop {
                let index = next.fetch_add(1, Ordering::SeqCst);
                if index >= jobs.len() {
                    break;
                }
                let (source, object) = jobs[index];
                if let Err(message) = compile(cxx, engine, source, object) {
                    failures.lock().unwrap().push(message);
                }
            });
        }
    });
    let mut failures = failures.into_inner().unwrap();
    if !failures.is_empty() {
        failures.sort();
        panic!("\n\nfailed to compile the C++ engine:\n\n{}\n", failures.join("\n"));
    }
}

fn compile(cxx: &str, engine: &Path, source: &Path, object: &Path) -> Result<(), String> {
    let output = Command::new(cxx)
        .args(FLAGS)
        .arg("-I")
        .arg(engine)
        .arg("-MMD")
        .arg("-MF")
        .arg(object.with_extension("d"))
        .arg("-c")
        .arg(source)
        .arg("-o")
        .arg(object)
        .output()
        .map_err(|e| format!("could not run `{}` on {}: {}", cxx, source.display(), e))?;
    if output.status.success() {
        Ok(())
    } else {
        let _ = fs::remove_file(object);
        Err(format!(
            "{}: `{}` exited with {}\n{}{}",
            source.display(),
            cxx,
            output.status,
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        ))
    }
}
