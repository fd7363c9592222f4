// Compiles the translation units that are out of date, in parallel, and
// archives the objects.
//
// An object is reused while the command line that made it is unchanged and
// it is newer than every file it was made from: the make-style list that
// GCC and Clang write, or else its unit, the unit's sources and every header.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;
use std::time::SystemTime;

use crate::commands::{CommandLine, Dependencies};

pub struct Job {
    pub unit: PathBuf,
    pub object: PathBuf,
    pub command: CommandLine,
    // What the object depends on when the compiler writes no list.
    pub inputs: Vec<PathBuf>,
}

pub fn compile_stale(jobs: &[Job], dependencies: Dependencies) {
    let stale: Vec<&Job> = jobs.iter().filter(|job| !up_to_date(job, dependencies)).collect();
    if stale.is_empty() {
        return;
    }
    let threads = parallel_jobs().min(stale.len());
    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<String>> = Mutex::new(Vec::new());
    thread::scope(|scope| {
        for _ in 0..threads {
            scope.spawn(|| loop {
                let index = next.fetch_add(1, Ordering::SeqCst);
                if index >= stale.len() {
                    break;
                }
                if let Err(message) = compile(stale[index]) {
                    failures.lock().unwrap().push(message);
                }
            });
        }
    });
    let mut failures = failures.into_inner().unwrap();
    if !failures.is_empty() {
        failures.sort();
        panic!(
            "\n\nfailed to compile the C++ engine:\n\n{}\n\
             (Each translation unit includes several engine sources, which depend on the jobs cargo gives; a name defined in two of \
             them, even in an anonymous namespace, is a redefinition: give one of them another name.)\n\n",
            failures.join("\n")
        );
    }
}

// The compiles that may run at once: the jobs cargo gives the build
// script, at most one a core.
pub fn parallel_jobs() -> usize {
    let cores = thread::available_parallelism().map(|n| n.get()).unwrap_or(1);
    match env::var("NUM_JOBS").ok().and_then(|n| n.parse::<usize>().ok()) {
        Some(cargo_jobs) => cores.min(cargo_jobs.max(1)),
        None => cores,
    }
}

fn stamp_path(object: &Path) -> PathBuf {
    object.with_extension("command")
}

fn compile(job: &Job) -> Result<(), String> {
    let shown = job.command.words().join(" ");
    let _ = fs::remove_file(stamp_path(&job.object));
    let output = Command::new(&job.command.program)
        .args(&job.command.args)
        .output()
        .map_err(|e| format!("could not run `{}`: {}", shown, e))?;
    if !output.status.success() {
        let _ = fs::remove_file(&job.object);
        return Err(format!(
            "{}\n`{}` exited with {}\n{}{}",
            job.unit.display(),
            shown,
            output.status,
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        ));
    }
    fs::write(stamp_path(&job.object), shown).map_err(|e| format!("write {}: {}", job.object.display(), e))
}

fn modified(path: &Path) -> Option<SystemTime> {
    fs::metadata(path).and_then(|m| m.modified()).ok()
}

fn up_to_date(job: &Job, dependencies: Dependencies) -> bool {
    let same_command = fs::read_to_string(stamp_path(&job.object)).map_or(false, |s| s == job.command.words().join(" "));
    let built = match modified(&job.object) {
        Some(time) if same_command => time,
        _ => return false,
    };
    let inputs = match dependencies {
        Dependencies::Makefile => match fs::read_to_string(job.object.with_extension("d")) {
            Ok(text) => make_dependencies(&text),
            Err(_) => return false,
        },
        Dependencies::AllHeaders => job.inputs.clone(),
    };
    // A list that names nothing is a list that could not be read.
    !inputs.is_empty() && inputs.iter().all(|p| modified(p).map_or(false, |t| t <= built))
}

// The prerequisites of a make rule `object: a b \<newline> c`, where `\ `
// is a space inside a name.
fn make_dependencies(text: &str) -> Vec<PathBuf> {
    let list = match text.find(": ") {
        Some(at) => &text[at + 2..],
        None => return Vec::new(),
    };
    let list = list.replace("\\\r\n", " ").replace("\\\n", " ").replace("\\ ", "\u{0}");
    list.split_whitespace().map(|p| PathBuf::from(p.replace('\u{0}', " "))).collect()
}

pub fn archive(command: &CommandLine, archive: &Path) {
    let _ = fs::remove_file(archive);
    let shown = command.words().join(" ");
    match Command::new(&command.program).args(&command.args).output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => panic!(
            "`{}` failed to archive the engine ({})\n{}{}",
            shown,
            output.status,
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        ),
        Err(error) => panic!(
            "could not run the archiver `{}` ($AR): {}; install binutils (Debian/Ubuntu: apt-get install binutils) \
             or set $AR to an archiver",
            command.program.to_string_lossy(),
            error
        ),
    }
}
