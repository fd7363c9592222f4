// Compiles the translation units (and the bridge library) that are out of
// date, in parallel, and archives the objects.
//
// An object is reused while the command line that made it is unchanged and
// it is newer than every file it was made from: the make-style list that
// GCC, Clang and rustc write, or else its unit, the unit's sources and every
// header.
//
// A unit's compile runs in the unit's directory and names the unit, its
// object and its list there by file name, so that its command line and what
// the compiler reads hold no path of the build's output directory: a
// compiler cache in $CXX (ccache, sccache) then finds the objects of another
// target directory or project that built the same sources.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::fs::File;
use std::process::{Child, Command, ExitStatus, Stdio};
use std::thread;
use std::time::{Duration, SystemTime};

use crate::commands::{CommandLine, Dependencies};

pub struct Job {
    pub unit: PathBuf,
    pub object: PathBuf,
    pub command: CommandLine,
    // Where the command runs, if not in the build script's own directory:
    // the command's relative paths, and those of its list, start there.
    pub dir: Option<PathBuf>,
    // Besides the command line, what decides the object (a compiler's
    // version), kept with it.
    pub made_by: String,
    pub dependencies: Dependencies,
    // What the object depends on when the compiler writes no list.
    pub inputs: Vec<PathBuf>,
    // A failure leaves the object missing instead of failing the build.
    pub optional: bool,
}

// Panics on the failure of a job that is not optional; returns the messages
// of the optional ones that failed.
pub fn compile_stale(jobs: &[Job]) -> Vec<String> {
    let mut stale: Vec<&Job> = Vec::new();
    for job in jobs {
        if !up_to_date(job) {
            stale.push(job);
        }
    }
    // The compilers run as child processes, at most `parallel_jobs()` at
    // once, each writing its messages to a file beside its object: no
    // threads, and no pipe that a long error could fill.
    let limit = parallel_jobs();
    let mut running: Vec<(&Job, Child)> = Vec::new();
    let mut failures: Vec<String> = Vec::new();
    let mut optional_failures: Vec<String> = Vec::new();
    let mut next = 0;
    while next < stale.len() || !running.is_empty() {
        if next < stale.len() && running.len() < limit {
            match start(stale[next]) {
                Ok(child) => running.push((stale[next], child)),
                Err(message) if stale[next].optional => optional_failures.push(message),
                Err(message) => failures.push(message),
            }
            next += 1;
            continue;
        }
        let mut index = 0;
        let mut finished = false;
        while index < running.len() {
            match running[index].1.try_wait() {
                Ok(None) => index += 1,
                Ok(Some(status)) => {
                    let (job, _) = running.swap_remove(index);
                    match finish(job, status) {
                        Ok(()) => {}
                        Err(message) if job.optional => optional_failures.push(message),
                        Err(message) => failures.push(message),
                    }
                    finished = true;
                }
                Err(error) => {
                    let (job, _) = running.swap_remove(index);
                    let _ = fs::remove_file(&job.object);
                    let message = format!("could not wait for `{}`: {}", shown(&job.command), error);
                    if job.optional {
                        optional_failures.push(message);
                    } else {
                        failures.push(message);
                    }
                    finished = true;
                }
            }
        }
        if !finished {
            thread::sleep(Duration::from_millis(5));
        }
    }
    if !failures.is_empty() {
        failures.sort();
        panic!(
            "\n\nfailed to compile the C++ engine:\n\n{}\n\
             (Each translation unit includes several engine sources, which depend on the jobs cargo gives; a name defined in two of \
             them, even in an anonymous namespace, is a redefinition: give one of them another name.)\n\n",
            failures.join("\n")
        );
    }
    optional_failures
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

fn log_path(object: &Path) -> PathBuf {
    object.with_extension("log")
}

fn shown(command: &CommandLine) -> String {
    command.words().join(" ")
}

fn stamp(job: &Job) -> String {
    if job.made_by.is_empty() {
        shown(&job.command)
    } else {
        format!("{}\n{}", shown(&job.command), job.made_by)
    }
}

fn start(job: &Job) -> Result<Child, String> {
    let _ = fs::remove_file(stamp_path(&job.object));
    let log = log_path(&job.object);
    let output = File::create(&log).map_err(|e| format!("create {}: {}", log.display(), e))?;
    let errors = output.try_clone().map_err(|e| format!("open {}: {}", log.display(), e))?;
    let mut command = Command::new(&job.command.program);
    if let Some(dir) = &job.dir {
        command.current_dir(dir);
    }
    command
        .args(&job.command.args)
        .stdin(Stdio::null())
        .stdout(output)
        .stderr(errors)
        .spawn()
        .map_err(|e| format!("could not run `{}`: {}", shown(&job.command), e))
}

fn finish(job: &Job, status: ExitStatus) -> Result<(), String> {
    let log = fs::read(log_path(&job.object)).unwrap_or_default();
    if !status.success() {
        let _ = fs::remove_file(&job.object);
        return Err(format!(
            "{}\n`{}` exited with {}\n{}",
            job.unit.display(),
            shown(&job.command),
            status,
            String::from_utf8_lossy(&log)
        ));
    }
    fs::write(stamp_path(&job.object), stamp(job)).map_err(|e| format!("write {}: {}", job.object.display(), e))
}

fn modified(path: &Path) -> Option<SystemTime> {
    fs::metadata(path).and_then(|m| m.modified()).ok()
}

fn up_to_date(job: &Job) -> bool {
    match fs::read_to_string(stamp_path(&job.object)) {
        Ok(text) if text == stamp(job) => {}
        _ => return false,
    }
    let built = match modified(&job.object) {
        Some(time) => time,
        None => return false,
    };
    let inputs = match job.dependencies {
        Dependencies::Makefile => match fs::read_to_string(job.object.with_extension("d")) {
            Ok(text) => make_dependencies(&text, job.dir.as_deref()),
            Err(_) => return false,
        },
        Dependencies::AllHeaders => job.inputs.clone(),
    };
    // A list that names nothing is a list that could not be read.
    if inputs.is_empty() {
        return false;
    }
    for input in &inputs {
        match modified(input) {
            Some(time) if time <= built => {}
            _ => return false,
        }
    }
    true
}

// The prerequisites of the first make rule `object: a b \<newline> c`,
// where `\ ` is a space inside a name; rustc writes more rules after it. A
// relative name is relative to `dir`, where the compiler ran.
pub fn make_dependencies(text: &str, dir: Option<&Path>) -> Vec<PathBuf> {
    let list = match text.find(": ") {
        Some(at) => &text[at + 2..],
        None => return Vec::new(),
    };
    let list = list.replace("\\\r\n", " ").replace("\\\n", " ").replace("\\ ", "\u{0}");
    let list = list.lines().next().unwrap_or("");
    let mut paths = Vec::new();
    for path in list.split_whitespace() {
        let path = PathBuf::from(path.replace('\u{0}', " "));
        paths.push(match dir {
            Some(dir) if path.is_relative() => dir.join(path),
            _ => path,
        });
    }
    paths
}

pub fn archive(command: &CommandLine, archive: &Path) {
    let _ = fs::remove_file(archive);
    match Command::new(&command.program).args(&command.args).output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => panic!(
            "`{}` failed to archive the engine ({})\n{}{}",
            shown(command),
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
