// The command lines that build the engine, for each compiler family and
// target: the C++20 probe, one compile, the archive, and the directives that
// link the archive and the C++ runtime. Nothing here runs a process or reads
// the environment, so every family can be checked on any machine.

use std::ffi::{OsStr, OsString};
use std::path::Path;

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Family {
    Gcc,
    Clang,
    Msvc,
    ClangCl,
}

impl Family {
    // cl.exe and clang-cl take MSVC's option syntax.
    pub fn msvc_syntax(self) -> bool {
        matches!(self, Family::Msvc | Family::ClangCl)
    }

    // The family implied by a compiler's name, before the probe says which it is:
    // it decides the option syntax of the probe itself.
    pub fn from_program_name(program: &str) -> Family {
        let name = Path::new(program).file_stem().and_then(OsStr::to_str).unwrap_or(program).to_ascii_lowercase();
        if name == "cl" {
            Family::Msvc
        } else if name.ends_with("clang-cl") {
            Family::ClangCl
        } else if name.contains("clang") {
            Family::Clang
        } else {
            Family::Gcc
        }
    }
}

// The compiler's own name in the words of $CXX: the first, or the second
// after a compiler wrapper (`ccache clang++ -m64`).
pub fn compiler_name(words: &[OsString]) -> String {
    let first = match words.first() {
        Some(word) => word,
        None => return String::new(),
    };
    let stem = match Path::new(first).file_stem() {
        Some(stem) => stem.to_string_lossy().to_ascii_lowercase(),
        None => String::new(),
    };
    let wrapped = words.len() > 1 && matches!(stem.as_str(), "ccache" | "sccache" | "distcc" | "icecc");
    words[if wrapped { 1 } else { 0 }].to_string_lossy().into_owned()
}

#[derive(Clone, Debug)]
pub struct Toolchain {
    pub family: Family,
    // The program with any words written before it in $CXX (`ccache g++`).
    pub compiler: Vec<OsString>,
    // $AR, else the family's archiver.
    pub archiver: Option<Vec<OsString>>,
    pub target: String,
    // $CXXFLAGS, placed after ours so that they win.
    pub flags: Vec<OsString>,
    // $CXXSTDLIB: the C++ runtime to link; empty for none.
    pub runtime: Option<String>,
    // The target links the C runtime statically (`-C target-feature=+crt-static`).
    pub crt_static: bool,
}

#[derive(Clone, Debug, PartialEq, Eq)]
pub struct CommandLine {
    pub program: OsString,
    pub args: Vec<OsString>,
}

impl CommandLine {
    fn new(words: &[OsString]) -> CommandLine {
        CommandLine { program: words[0].clone(), args: words[1..].to_vec() }
    }

    // Two plain methods rather than one generic over AsRef: this file is
    // compiled into every build script run, where each instance costs.
    fn arg(&mut self, arg: &str) -> &mut CommandLine {
        self.args.push(OsString::from(arg));
        self
    }

    fn path(&mut self, path: &Path) -> &mut CommandLine {
        self.args.push(path.as_os_str().to_os_string());
        self
    }

    fn joined(&mut self, prefix: &str, path: &Path) -> &mut CommandLine {
        let mut arg = OsString::from(prefix);
        arg.push(path);
        self.args.push(arg);
        self
    }

    pub fn words(&self) -> Vec<String> {
        let mut words = Vec::with_capacity(1 + self.args.len());
        words.push(self.program.to_string_lossy().into_owned());
        for arg in &self.args {
            words.push(arg.to_string_lossy().into_owned());
        }
        words
    }
}

// How a compile reports the headers it read.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Dependencies {
    // A make-style list next to the object (-MMD -MF).
    Makefile,
    // None: the object counts as depending on every header. MSVC's
    // /showIncludes would do, but its lines are translated with the
    // installation's language.
    AllHeaders,
}

// Preprocessed by the probe: says which compiler it is and whether
// -std=c++20 (or /std:c++20) gave it C++20.
pub const PROBE_SOURCE: &str = "\
#if defined(__clang__) && defined(_MSC_VER)
tf_probe clang-cl _MSVC_LANG
#elif defined(_MSC_VER)
tf_probe msvc _MSVC_LANG
#elif defined(__clang__)
tf_probe clang __cplusplus
#elif defined(__GNUC__)
tf_probe gcc __cplusplus
#endif
";

#[derive(Clone, Debug, PartialEq, Eq)]
pub enum ProbeResult {
    Cxx20(Family),
    // The compiler ran in the C++ mode reported (its `__cplusplus`).
    OlderStandard(Family, u64),
    Unknown,
}

// Reads the preprocessed probe.
pub fn read_probe(output: &str) -> ProbeResult {
    for line in output.lines() {
        let mut words = line.split_whitespace();
        if words.next() != Some("tf_probe") {
            continue;
        }
        let family = match words.next() {
            Some("gcc") => Family::Gcc,
            Some("clang") => Family::Clang,
            Some("msvc") => Family::Msvc,
            Some("clang-cl") => Family::ClangCl,
            _ => return ProbeResult::Unknown,
        };
        let level = words.next().unwrap_or("").trim_end_matches(|c| c == 'L' || c == 'l');
        return match level.parse::<u64>() {
            Ok(level) if level > 201703 => ProbeResult::Cxx20(family),
            Ok(level) => ProbeResult::OlderStandard(family, level),
            Err(_) => ProbeResult::Unknown,
        };
    }
    ProbeResult::Unknown
}

fn windows(target: &str) -> bool {
    target.contains("windows")
}

// Preprocesses `source` (PROBE_SOURCE) to standard output.
pub fn probe_command(tool: &Toolchain, source: &Path) -> CommandLine {
    let mut command = CommandLine::new(&tool.compiler);
    if tool.family.msvc_syntax() {
        command.arg("/nologo").arg("/std:c++20");
        command.args.extend(tool.flags.iter().cloned());
        command.arg("/EP").path(source);
    } else {
        command.arg("-std=c++20");
        command.args.extend(tool.flags.iter().cloned());
        command.arg("-E").path(source);
    }
    command
}

pub fn object_extension(family: Family) -> &'static str {
    if family.msvc_syntax() {
        "obj"
    } else {
        "o"
    }
}

pub fn dependencies(family: Family) -> Dependencies {
    if family.msvc_syntax() {
        Dependencies::AllHeaders
    } else {
        Dependencies::Makefile
    }
}

// How much a compile optimises.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Optimise {
    // -O1 (/O1): a macro call spends its time in calls to the compiler
    // rather than in code that -O2 makes faster, and -O1 compiles in less
    // time.
    Some,
    // Code that runs a few times a macro call: -O0 (/Od). GCC's -O0 emits
    // every inline function it calls and so writes larger objects than -Og,
    // but in less time: the engine's quick unit compiles a tenth faster, for
    // no measurable cost in expansion. Clang's -Og is its -O1.
    QuickCompile,
}

fn optimise_flag(family: Family, optimise: Optimise) -> &'static str {
    match (family, optimise) {
        (Family::Msvc | Family::ClangCl, Optimise::Some) => "/O1",
        (Family::Msvc | Family::ClangCl, Optimise::QuickCompile) => "/Od",
        (Family::Gcc | Family::Clang, Optimise::Some) => "-O1",
        (Family::Gcc | Family::Clang, Optimise::QuickCompile) => "-O0",
    }
}

pub fn compile_command(
    tool: &Toolchain,
    optimise: Optimise,
    include_dirs: &[&Path],
    source: &Path,
    object: &Path,
) -> CommandLine {
    let mut command = CommandLine::new(&tool.compiler);
    if tool.family.msvc_syntax() {
        command.arg("/nologo").arg("/std:c++20").arg("/EHsc");
        command.arg(optimise_flag(tool.family, optimise));
        // The runtime library that Rust links on this target.
        command.arg(if tool.crt_static { "/MT" } else { "/MD" });
        command.args.extend(tool.flags.iter().cloned());
        for dir in include_dirs {
            command.arg("/I").path(dir);
        }
        command.arg("/c").path(source).joined("/Fo", object);
    } else {
        command.arg("-std=c++20");
        command.arg(optimise_flag(tool.family, optimise));
        // Windows code is position-independent without it, and MinGW warns.
        if !windows(&tool.target) {
            command.arg("-fPIC");
        }
        command.args.extend(tool.flags.iter().cloned());
        for dir in include_dirs {
            command.arg("-I").path(dir);
        }
        command.arg("-MMD").arg("-MF").path(&object.with_extension("d"));
        command.arg("-c").path(source).arg("-o").path(object);
    }
    command
}

pub fn archive_file_name(family: Family, library: &str) -> String {
    if family.msvc_syntax() {
        format!("{}.lib", library)
    } else {
        format!("lib{}.a", library)
    }
}

pub fn archive_command(tool: &Toolchain, archive: &Path, objects: &[&Path]) -> CommandLine {
    let default = match tool.family {
        Family::Msvc => "lib.exe",
        Family::ClangCl => "llvm-lib",
        Family::Gcc | Family::Clang => "ar",
    };
    let archiver = tool.archiver.clone().unwrap_or_else(|| vec![OsString::from(default)]);
    let mut command = CommandLine::new(&archiver);
    if tool.family.msvc_syntax() {
        command.arg("/nologo").joined("/OUT:", archive);
    } else {
        command.arg("crs").path(archive);
    }
    for object in objects {
        command.path(object);
    }
    command
}

// The C++ runtime the engine's objects need at link time, if any.
pub fn runtime_library(tool: &Toolchain) -> Option<String> {
    if let Some(runtime) = &tool.runtime {
        return if runtime.is_empty() { None } else { Some(runtime.clone()) };
    }
    // MSVC's objects name their runtime themselves.
    if tool.family.msvc_syntax() || tool.target.contains("msvc") {
        return None;
    }
    let mut libcxx = tool.target.contains("apple") || tool.target.contains("freebsd") || tool.target.contains("openbsd");
    for flag in &tool.flags {
        libcxx |= flag == "-stdlib=libc++";
    }
    Some(if libcxx { "c++" } else { "stdc++" }.to_string())
}

// What build.rs prints for cargo once the archive exists. Cargo gives the
// library's link flags to no other target of a proc-macro package, so a
// binary (tf-expand) takes the archive and the runtime as linker arguments.
pub fn link_directives(tool: &Toolchain, archive: &Path, library: &str, binaries: bool) -> Vec<String> {
    let directory = archive.parent().unwrap_or_else(|| Path::new("."));
    let mut lines = vec![
        format!("cargo:rustc-link-search=native={}", directory.display()),
        format!("cargo:rustc-link-lib=static={}", library),
    ];
    let runtime = runtime_library(tool);
    if let Some(runtime) = &runtime {
        lines.push(format!("cargo:rustc-link-lib=dylib={}", runtime));
    }
    if binaries {
        lines.push(format!("cargo:rustc-link-arg-bins={}", archive.display()));
        if let Some(runtime) = &runtime {
            lines.push(format!("cargo:rustc-link-arg-bins=-l{}", runtime));
        }
    }
    lines
}
