// Finds the C++ compiler and archiver from the environment and checks, once
// and cheaply (one preprocessing run), that the compiler has C++20.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::Path;
use std::process::Command;

use crate::commands::{self, Family, ProbeResult, Toolchain};
use crate::settings;

pub fn from_env(out_dir: &Path) -> Toolchain {
    let target = env::var("TARGET").unwrap_or_default();
    let host = env::var("HOST").unwrap_or_else(|_| target.clone());
    let get = |name: &str| env::var_os(name);
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"] {
        for name in settings::candidates(var, &target, &host) {
            println!("cargo:rerun-if-env-changed={}", name);
        }
    }
    let is_file = |value: &OsString| Path::new(value).is_file();
    let compiler = match settings::lookup("CXX", &target, &host, &get) {
        Some((_, value)) => settings::tool_words(&value, &is_file),
        None => vec![OsString::from(default_compiler(&target))],
    };
    let archiver = match settings::lookup("AR", &target, &host, &get) {
        Some((_, value)) => Some(settings::tool_words(&value, &is_file)),
        None => None,
    };
    let flags = match settings::lookup("CXXFLAGS", &target, &host, &get) {
        Some((_, value)) => settings::split_words(&value),
        None => Vec::new(),
    };
    let runtime = match settings::lookup("CXXSTDLIB", &target, &host, &get) {
        Some((_, value)) => Some(value.to_string_lossy().into_owned()),
        None => None,
    };
    let mut crt_static = false;
    if let Ok(features) = env::var("CARGO_CFG_TARGET_FEATURE") {
        for feature in features.split(',') {
            crt_static |= feature == "crt-static";
        }
    }

    // The name decides how to ask; the compiler's answer decides the family.
    let program = commands::compiler_name(&compiler);
    let mut tool = Toolchain {
        family: Family::from_program_name(&program),
        compiler,
        archiver,
        target,
        flags,
        runtime,
        crt_static,
    };
    tool.family = probe(&tool, out_dir);
    tool
}

fn default_compiler(target: &str) -> &'static str {
    if target.contains("msvc") {
        "cl.exe"
    } else if target.contains("windows") {
        "g++"
    } else {
        "c++"
    }
}

fn probe(tool: &Toolchain, out_dir: &Path) -> Family {
    let source = out_dir.join("cxx20_probe.cpp");
    fs::write(&source, commands::PROBE_SOURCE).expect("write the compiler probe");
    let command = commands::probe_command(tool, &source);
    let shown = command.words().join(" ");
    let output = match Command::new(&command.program).args(&command.args).output() {
        Ok(output) => output,
        Err(error) => fail(tool, &format!("`{}` could not be run: {}.", shown, error)),
    };
    if !output.status.success() {
        fail(
            tool,
            &format!(
                "`{}` rejected C++20:\n{}{}",
                shown,
                String::from_utf8_lossy(&output.stdout),
                String::from_utf8_lossy(&output.stderr)
            ),
        );
    }
    match commands::read_probe(&String::from_utf8_lossy(&output.stdout)) {
        ProbeResult::Cxx20(family) => family,
        ProbeResult::OlderStandard(_, level) => fail(
            tool,
            &format!("`{}` reports __cplusplus {}: it does not support C++20.", shown, level),
        ),
        // A compiler that is none of the four known ones: trust its name.
        ProbeResult::Unknown => tool.family,
    }
}

fn fail(tool: &Toolchain, problem: &str) -> ! {
    panic!(
        "\n\nunsafe-target-feature builds its engine with a C++20 compiler (tested with GCC 12 and Clang 14).\n\
         {}\n{}\nAnother compiler can be chosen with $CXX (for example CXX=clang++).\n\n",
        problem,
        advice(&tool.target)
    );
}

fn advice(target: &str) -> &'static str {
    if target.contains("apple") {
        "On macOS, install Xcode's command line tools: xcode-select --install"
    } else if target.contains("msvc") {
        "On Windows, install the Visual Studio Build Tools with the \"Desktop development with C++\" workload \
         and build from a Developer Command Prompt, where cl.exe is on PATH."
    } else if target.contains("windows") {
        "For the GNU toolchain on Windows, install MSYS2's MinGW compiler, for example \
         pacman -S mingw-w64-ucrt-x86_64-gcc, and put its bin folder on PATH."
    } else if target.contains("freebsd") {
        "On FreeBSD, the base system's c++ (Clang) is enough; or: pkg install llvm"
    } else {
        "On Debian or Ubuntu: sudo apt-get install g++ (or clang). On Fedora: sudo dnf install gcc-c++."
    }
}
