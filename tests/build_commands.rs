//! The build script's command lines for every compiler family, its reading
//! of the compiler probe and of the environment, and its translation units:
//! the same modules that build.rs includes.

#[allow(dead_code)]
#[path = "../buildsys/bridge_library.rs"]
mod bridge_library;
#[allow(dead_code)]
#[path = "../buildsys/commands.rs"]
mod commands;
#[allow(dead_code)]
#[path = "../buildsys/compile.rs"]
mod compile;
#[allow(dead_code)]
#[path = "../buildsys/rustc_version.rs"]
mod rustc_version;
#[allow(dead_code)]
#[path = "../buildsys/settings.rs"]
mod settings;
#[allow(dead_code)]
#[path = "../buildsys/sources.rs"]
mod sources;

use commands::{Family, Optimise, ProbeResult, Toolchain};
use std::collections::HashMap;
use std::ffi::OsString;
use std::path::{Path, PathBuf};

fn toolchain(family: Family, compiler: &str, target: &str) -> Toolchain {
    Toolchain {
        family,
        compiler: compiler.split(' ').map(OsString::from).collect(),
        archiver: None,
        target: target.to_string(),
        flags: Vec::new(),
        runtime: None,
        crt_static: false,
    }
}

struct Case {
    what: &'static str,
    family: Family,
    compiler: &'static str,
    target: &'static str,
    compile: &'static str,
    archive: &'static str,
    runtime: Option<&'static str>,
}

const CASES: &[Case] = &[
    Case {
        what: "GCC on Linux",
        family: Family::Gcc,
        compiler: "g++",
        target: "x86_64-unknown-linux-gnu",
        compile: "g++ -std=c++20 -O1 -fPIC -I /e -MMD -MF /o/u.d -c /o/u.cpp -o /o/u.o",
        archive: "ar crs /o/libx.a /o/u.o /o/v.o",
        runtime: Some("stdc++"),
    },
    Case {
        what: "Clang on Linux, behind a wrapper",
        family: Family::Clang,
        compiler: "ccache clang++",
        target: "aarch64-unknown-linux-gnu",
        compile: "ccache clang++ -std=c++20 -O1 -fPIC -I /e -MMD -MF /o/u.d -c /o/u.cpp -o /o/u.o",
        archive: "ar crs /o/libx.a /o/u.o /o/v.o",
        runtime: Some("stdc++"),
    },
    Case {
        what: "Apple Clang",
        family: Family::Clang,
        compiler: "c++",
        target: "aarch64-apple-darwin",
        compile: "c++ -std=c++20 -O1 -fPIC -I /e -MMD -MF /o/u.d -c /o/u.cpp -o /o/u.o",
        archive: "ar crs /o/libx.a /o/u.o /o/v.o",
        runtime: Some("c++"),
    },
    Case {
        what: "Clang on FreeBSD",
        family: Family::Clang,
        compiler: "c++",
        target: "x86_64-unknown-freebsd",
        compile: "c++ -std=c++20 -O1 -fPIC -I /e -MMD -MF /o/u.d -c /o/u.cpp -o /o/u.o",
        archive: "ar crs /o/libx.a /o/u.o /o/v.o",
        runtime: Some("c++"),
    },
    Case {
        what: "MinGW g++ (no -fPIC on Windows)",
        family: Family::Gcc,
        compiler: "g++",
        target: "x86_64-pc-windows-gnu",
        compile: "g++ -std=c++20 -O1 -I /e -MMD -MF /o/u.d -c /o/u.cpp -o /o/u.o",
        archive: "ar crs /o/libx.a /o/u.o /o/v.o",
        runtime: Some("stdc++"),
    },
    Case {
        what: "MSVC",
        family: Family::Msvc,
        compiler: "cl.exe",
        target: "x86_64-pc-windows-msvc",
        compile: "cl.exe /nologo /std:c++20 /EHsc /O1 /MD /I /e /c /o/u.cpp /Fo/o/u.obj",
        archive: "lib.exe /nologo /OUT:/o/x.lib /o/u.obj /o/v.obj",
        runtime: None,
    },
    Case {
        what: "clang-cl",
        family: Family::ClangCl,
        compiler: "clang-cl",
        target: "aarch64-pc-windows-msvc",
        compile: "clang-cl /nologo /std:c++20 /EHsc /O1 /MD /I /e /c /o/u.cpp /Fo/o/u.obj",
        archive: "llvm-lib /nologo /OUT:/o/x.lib /o/u.obj /o/v.obj",
        runtime: None,
    },
];

fn object(tool: &Toolchain, stem: &str) -> PathBuf {
    PathBuf::from(format!("/o/{}.{}", stem, commands::object_extension(tool.family)))
}

#[test]
fn each_family_gets_its_compile_archive_and_runtime() {
    for case in CASES {
        let tool = toolchain(case.family, case.compiler, case.target);
        let compile =
            commands::compile_command(&tool, Optimise::Some, &[Path::new("/e")], Path::new("/o/u.cpp"), &object(&tool, "u"));
        assert_eq!(compile.words().join(" "), case.compile, "{}", case.what);

        let archive = PathBuf::from("/o").join(commands::archive_file_name(tool.family, "x"));
        let (u, v) = (object(&tool, "u"), object(&tool, "v"));
        let command = commands::archive_command(&tool, &archive, &[&u, &v]);
        assert_eq!(command.words().join(" "), case.archive, "{}", case.what);

        let runtime = commands::runtime_library(&tool);
        assert_eq!(runtime.as_deref(), case.runtime, "{}", case.what);
        // The library links through cargo's -l; the tool binary gets no
        // library flags from cargo and takes the archive's path instead.
        let mut expected = vec!["cargo:rustc-link-search=native=/o".to_string(), "cargo:rustc-link-lib=static=x".into()];
        expected.extend(case.runtime.map(|r| format!("cargo:rustc-link-lib=dylib={}", r)));
        assert_eq!(commands::link_directives(&tool, &archive, "x", false), expected, "{}", case.what);
        expected.push(format!("cargo:rustc-link-arg-bins={}", archive.display()));
        expected.extend(case.runtime.map(|r| format!("cargo:rustc-link-arg-bins=-l{}", r)));
        assert_eq!(commands::link_directives(&tool, &archive, "x", true), expected, "{}", case.what);
    }
}

#[test]
fn code_built_for_a_quick_compile_gets_each_familys_quickest_level() {
    // Clang's -Og is its -O1, GCC's takes longer than its -O0.
    let cases = [(Family::Gcc, "g++", "-O0"), (Family::Clang, "clang++", "-O0"), (Family::Msvc, "cl", "/Od"), (Family::ClangCl, "clang-cl", "/Od")];
    for (family, compiler, flag) in cases {
        let tool = toolchain(family, compiler, "x86_64-unknown-linux-gnu");
        let quick = commands::compile_command(&tool, Optimise::QuickCompile, &[], Path::new("u.cpp"), &object(&tool, "u"));
        let optimised = commands::compile_command(&tool, Optimise::Some, &[], Path::new("u.cpp"), &object(&tool, "u"));
        let optimised_flag = if family.msvc_syntax() { "/O1" } else { "-O1" };
        // The same command but for the one flag.
        let swapped: Vec<String> =
            optimised.words().into_iter().map(|w| if w == optimised_flag { flag.to_string() } else { w }).collect();
        assert_eq!(quick.words(), swapped, "{:?}", family);
        assert!(quick.words().iter().any(|w| w == flag), "{:?}", family);
    }
}

#[test]
fn user_settings_come_after_ours_and_choose_archiver_and_runtime() {
    let mut gcc = toolchain(Family::Gcc, "g++", "x86_64-unknown-linux-gnu");
    gcc.flags = vec!["-O2".into(), "-stdlib=libc++".into()];
    gcc.archiver = Some(vec!["llvm-ar-14".into()]);
    let compile = commands::compile_command(&gcc, Optimise::Some, &[], Path::new("u.cpp"), Path::new("u.o"));
    assert_eq!(compile.words().join(" "), "g++ -std=c++20 -O1 -fPIC -O2 -stdlib=libc++ -MMD -MF u.d -c u.cpp -o u.o");
    assert_eq!(commands::archive_command(&gcc, Path::new("l.a"), &[]).words(), ["llvm-ar-14", "crs", "l.a"]);
    assert_eq!(commands::runtime_library(&gcc).as_deref(), Some("c++"));

    // $CXXSTDLIB names the runtime, and an empty one links none.
    gcc.runtime = Some("c++abi".into());
    assert_eq!(commands::runtime_library(&gcc).as_deref(), Some("c++abi"));
    gcc.runtime = Some(String::new());
    assert_eq!(commands::runtime_library(&gcc), None);
    assert_eq!(commands::link_directives(&gcc, Path::new("/o/libx.a"), "x", false).len(), 2);

    // A statically linked C runtime takes MSVC's static runtime library.
    let mut msvc = toolchain(Family::Msvc, "cl.exe", "x86_64-pc-windows-msvc");
    msvc.crt_static = true;
    msvc.flags = vec!["/W4".into()];
    let compile = commands::compile_command(&msvc, Optimise::Some, &[], Path::new("u.cpp"), Path::new("u.obj"));
    assert_eq!(compile.words().join(" "), "cl.exe /nologo /std:c++20 /EHsc /O1 /MT /W4 /c u.cpp /Fou.obj");
}

#[test]
fn the_probe_preprocesses_in_each_syntax_and_reads_the_standard() {
    let gcc = toolchain(Family::Gcc, "g++", "x86_64-unknown-linux-gnu");
    let mut cl = toolchain(Family::ClangCl, "clang-cl", "x86_64-pc-windows-msvc");
    cl.flags = vec!["/clang:-fcolor-diagnostics".into()];
    assert_eq!(commands::probe_command(&gcc, Path::new("p.cpp")).words().join(" "), "g++ -std=c++20 -E p.cpp");
    assert_eq!(
        commands::probe_command(&cl, Path::new("p.cpp")).words().join(" "),
        "clang-cl /nologo /std:c++20 /clang:-fcolor-diagnostics /EP p.cpp"
    );

    let cases: &[(&str, ProbeResult)] = &[
        ("# 1 \"p.cpp\"\n# 1 \"<built-in>\"\n\ntf_probe gcc 202002L\n", ProbeResult::Cxx20(Family::Gcc)),
        ("tf_probe clang 202002L", ProbeResult::Cxx20(Family::Clang)),
        // GCC 10 in C++20 mode still says 201709.
        ("tf_probe gcc 201709L", ProbeResult::Cxx20(Family::Gcc)),
        ("\r\ntf_probe msvc 202002L\r\n", ProbeResult::Cxx20(Family::Msvc)),
        ("tf_probe clang-cl 202002L", ProbeResult::Cxx20(Family::ClangCl)),
        ("tf_probe gcc 201703L", ProbeResult::OlderStandard(Family::Gcc, 201703)),
        // An unknown compiler leaves the macro names unexpanded.
        ("tf_probe clang __cplusplus", ProbeResult::Unknown),
        ("", ProbeResult::Unknown),
    ];
    for (output, expected) in cases {
        assert_eq!(&commands::read_probe(output), expected, "{:?}", output);
    }
}

#[test]
fn the_family_before_the_probe_comes_from_the_program_name() {
    let cases = [
        ("g++", Family::Gcc),
        ("c++", Family::Gcc),
        ("x86_64-w64-mingw32-g++", Family::Gcc),
        ("/usr/bin/clang++-14", Family::Clang),
        ("cl.exe", Family::Msvc),
        ("CL.EXE", Family::Msvc),
        ("clang-cl", Family::ClangCl),
        ("C:/Program Files/LLVM/bin/clang-cl.exe", Family::ClangCl),
    ];
    for (program, family) in cases {
        assert_eq!(Family::from_program_name(program), family, "{}", program);
    }
    let words = |text: &str| text.split(' ').map(OsString::from).collect::<Vec<_>>();
    assert_eq!(commands::compiler_name(&words("sccache clang-cl /nologo")), "clang-cl");
    assert_eq!(commands::compiler_name(&words("/usr/bin/ccache g++ -m64")), "g++");
    assert_eq!(commands::compiler_name(&words("clang++ -stdlib=libc++")), "clang++");
}

fn environment(pairs: &[(&str, &str)]) -> HashMap<String, OsString> {
    pairs.iter().map(|(k, v)| (k.to_string(), OsString::from(v))).collect()
}

#[test]
fn variables_are_looked_up_in_the_usual_order() {
    let host = "x86_64-unknown-linux-gnu";
    assert_eq!(
        settings::candidates("CXX", host, host),
        ["CXX_x86_64-unknown-linux-gnu", "CXX_x86_64_unknown_linux_gnu", "HOST_CXX", "CXX"]
    );
    assert_eq!(settings::candidates("AR", "aarch64-apple-darwin", host)[2], "TARGET_AR");

    let all = [
        ("CXX_x86_64-unknown-linux-gnu", "dashed"),
        ("CXX_x86_64_unknown_linux_gnu", "underscored"),
        ("HOST_CXX", "host"),
        ("CXX", "plain"),
    ];
    // Each form wins over those after it; an empty value is no value.
    for first in 0..all.len() {
        for empty_before in [false, true] {
            let mut pairs: Vec<(&str, &str)> = all[first..].to_vec();
            if empty_before && first > 0 {
                pairs.push((all[first - 1].0, ""));
            }
            let env = environment(&pairs);
            let found = settings::lookup("CXX", host, host, &|name| env.get(name).cloned());
            assert_eq!(found, Some((all[first].0.to_string(), OsString::from(all[first].1))), "{:?}", pairs);
        }
    }
    let env = environment(&[("CXX", "")]);
    assert_eq!(settings::lookup("CXX", host, host, &|name| env.get(name).cloned()), None);
}

#[test]
fn a_tool_variable_is_split_unless_it_names_a_file() {
    let with_spaces = OsString::from("C:/Program Files/LLVM/bin/clang-cl.exe");
    let is_file = |value: &OsString| value == &with_spaces;
    assert_eq!(settings::tool_words(&with_spaces, &is_file), [with_spaces.clone()]);
    assert_eq!(settings::tool_words(&"ccache  g++".into(), &is_file), ["ccache", "g++"]);
    assert_eq!(settings::split_words(&" -O2\t-g ".into()), ["-O2", "-g"]);
}

#[test]
fn sources_are_cut_into_runs_of_about_equal_weight_one_a_job() {
    let strings = |list: &[&str]| list.iter().map(|s| s.to_string()).collect::<Vec<String>>();
    let weighed = |list: &[String], weight: &dyn Fn(&str) -> u64| -> Vec<(String, u64)> {
        list.iter().map(|s| (s.clone(), weight(s))).collect()
    };
    let sources = strings(&["a/1.cpp", "a/2.cpp", "b/1.cpp", "b/2.cpp", "c/1.cpp", "d/1.cpp"]);
    let optimised = weighed(&strings(&["a/1.cpp", "a/2.cpp", "b/2.cpp", "c/1.cpp", "x/not-a-source.cpp"]), &|_| 100);
    let quick = weighed(&strings(&["b/1.cpp", "d/1.cpp"]), &|_| 100);
    let all = weighed(&sources, &|_| 100);
    let shown = |units: Vec<sources::Unit>| -> Vec<String> {
        units.into_iter().map(|u| format!("{} {:?}: {}", u.name, u.level, u.sources.join(" "))).collect()
    };
    let cases: &[(usize, &[&str])] = &[
        // One job still keeps the levels apart.
        (0, &["engine-1 Optimised: a/1.cpp a/2.cpp b/2.cpp c/1.cpp", "engine-2 Quick: b/1.cpp d/1.cpp"]),
        (1, &["engine-1 Optimised: a/1.cpp a/2.cpp b/2.cpp c/1.cpp", "engine-2 Quick: b/1.cpp d/1.cpp"]),
        (2, &["engine-1 Optimised: a/1.cpp a/2.cpp b/2.cpp c/1.cpp", "engine-2 Quick: b/1.cpp d/1.cpp"]),
        // From three jobs on, MAX_UNITS units, none holding a whole level:
        // touching one source rebuilds a part of its level.
        (
            3,
            &[
                "engine-1 Optimised: a/1.cpp a/2.cpp",
                "engine-2 Optimised: b/2.cpp c/1.cpp",
                "engine-3 Quick: b/1.cpp",
                "engine-4 Quick: d/1.cpp",
            ],
        ),
        (
            4,
            &[
                "engine-1 Optimised: a/1.cpp a/2.cpp",
                "engine-2 Optimised: b/2.cpp c/1.cpp",
                "engine-3 Quick: b/1.cpp",
                "engine-4 Quick: d/1.cpp",
            ],
        ),
        // More jobs than MAX_UNITS: a unit's fixed cost is not worth it.
        (
            16,
            &[
                "engine-1 Optimised: a/1.cpp a/2.cpp",
                "engine-2 Optimised: b/2.cpp c/1.cpp",
                "engine-3 Quick: b/1.cpp",
                "engine-4 Quick: d/1.cpp",
            ],
        ),
    ];
    for (jobs, expected) in cases {
        assert_eq!(shown(sources::units(&sources, &optimised, &quick, *jobs)), *expected, "{} jobs", jobs);
    }
    // The units go to the heavier level: a quick level of five times the
    // weight takes all but one at two jobs, and all but two from three on,
    // where neither level stays whole.
    let heavy_quick = weighed(&strings(&["b/1.cpp", "d/1.cpp", "e/1.cpp"]), &|_| 1000);
    let with_e = strings(&["a/1.cpp", "a/2.cpp", "b/1.cpp", "b/2.cpp", "c/1.cpp", "d/1.cpp", "e/1.cpp"]);
    assert_eq!(
        shown(sources::units(&with_e, &optimised, &heavy_quick, 2)),
        ["engine-1 Optimised: a/1.cpp a/2.cpp b/2.cpp c/1.cpp", "engine-2 Quick: b/1.cpp d/1.cpp e/1.cpp"]
    );
    assert_eq!(
        shown(sources::units(&with_e, &optimised, &heavy_quick, 3)),
        [
            "engine-1 Optimised: a/1.cpp a/2.cpp",
            "engine-2 Optimised: b/2.cpp c/1.cpp",
            "engine-3 Quick: b/1.cpp d/1.cpp",
            "engine-4 Quick: e/1.cpp"
        ]
    );
    // A source without a quick weight counts as 1, and even so light a
    // level keeps two units from three jobs on; at two jobs the levels
    // keep one each.
    assert_eq!(
        shown(sources::units(&sources, &optimised, &[], 4)),
        [
            "engine-1 Optimised: a/1.cpp a/2.cpp",
            "engine-2 Optimised: b/2.cpp c/1.cpp",
            "engine-3 Quick: b/1.cpp",
            "engine-4 Quick: d/1.cpp"
        ]
    );
    // A unit's weight is its sources' sum, which orders the compiles.
    let weights: Vec<u64> = sources::units(&sources, &optimised, &heavy_quick, 2).iter().map(|u| u.weight).collect();
    assert_eq!(weights, [400, 2000]);
    // A level without sources has no unit, and no unit is empty; the
    // runs differ by at most one source.
    assert_eq!(
        shown(sources::units(&sources, &all, &[], 16)),
        [
            "engine-1 Optimised: a/1.cpp a/2.cpp",
            "engine-2 Optimised: b/1.cpp",
            "engine-3 Optimised: b/2.cpp c/1.cpp",
            "engine-4 Optimised: d/1.cpp"
        ]
    );
    assert_eq!(
        shown(sources::units(&sources[..5], &all, &[], 2)),
        ["engine-1 Optimised: a/1.cpp a/2.cpp b/1.cpp", "engine-2 Optimised: b/2.cpp c/1.cpp"]
    );
    assert_eq!(
        shown(sources::units(&sources, &[], &all, 2)),
        ["engine-1 Quick: a/1.cpp a/2.cpp b/1.cpp", "engine-2 Quick: b/2.cpp c/1.cpp d/1.cpp"]
    );
    assert_eq!(shown(sources::units(&sources[..1], &all, &[], 2)), ["engine-1 Optimised: a/1.cpp"]);
    assert!(sources::units(&[], &optimised, &quick, 2).is_empty());
    // Runs of about equal weight: one heavy source makes a run of its own,
    // and every run keeps at least one source.
    let one_heavy = weighed(&sources, &|source| if source == "b/1.cpp" { 500 } else { 100 });
    assert_eq!(
        shown(sources::units(&sources, &one_heavy, &[], 2)),
        ["engine-1 Optimised: a/1.cpp a/2.cpp b/1.cpp", "engine-2 Optimised: b/2.cpp c/1.cpp d/1.cpp"]
    );
    assert_eq!(
        shown(sources::units(&sources, &one_heavy, &[], 3)),
        [
            "engine-1 Optimised: a/1.cpp a/2.cpp",
            "engine-2 Optimised: b/1.cpp",
            "engine-3 Optimised: b/2.cpp",
            "engine-4 Optimised: c/1.cpp d/1.cpp"
        ]
    );
    let first_heavy = weighed(&sources, &|source| if source == "a/1.cpp" { 10_000 } else { 1 });
    assert_eq!(
        shown(sources::units(&sources[..3], &first_heavy, &[], 3)),
        ["engine-1 Optimised: a/1.cpp", "engine-2 Optimised: a/2.cpp", "engine-3 Optimised: b/1.cpp"]
    );
    // A weight of 0 counts as 1, so a run of weightless sources is still cut.
    let weightless = weighed(&sources, &|_| 0);
    assert_eq!(
        shown(sources::units(&sources[..4], &weightless, &[], 2)),
        ["engine-1 Optimised: a/1.cpp a/2.cpp", "engine-2 Optimised: b/1.cpp b/2.cpp"]
    );
}

#[test]
fn a_listed_weight_wins_and_an_unmeasured_source_costs_the_average_per_byte() {
    let text = "# optimised\na/1.cpp 300  # heavy\na/2.cpp 100\n\n  b/1.cpp\nb/2.cpp many\n";
    let listed = sources::read_weighted(text);
    let expected: Vec<(String, Option<u64>)> = vec![
        ("a/1.cpp".to_string(), Some(300)),
        ("a/2.cpp".to_string(), Some(100)),
        ("b/1.cpp".to_string(), None),
        ("b/2.cpp".to_string(), None),
    ];
    assert_eq!(listed, expected);
    // 400 weight for 2,000 bytes: a fifth of a unit per byte.
    let size = |source: &str| if source == "b/2.cpp" { 50 } else { 1000 };
    let weights = sources::weights(&listed, &size);
    let expected: Vec<(String, u64)> =
        vec![("a/1.cpp".into(), 300), ("a/2.cpp".into(), 100), ("b/1.cpp".into(), 200), ("b/2.cpp".into(), 10)];
    assert_eq!(weights, expected);
    // Nothing measured: bytes are the weight.
    let unmeasured = sources::read_weighted("a/1.cpp\nb/2.cpp\n");
    let expected: Vec<(String, u64)> = vec![("a/1.cpp".into(), 1000), ("b/2.cpp".into(), 50)];
    assert_eq!(sources::weights(&unmeasured, &size), expected);
}

#[test]
fn a_unit_includes_its_sources_by_slashed_path() {
    assert_eq!(
        sources::unit_text("#define A 1\n", &[PathBuf::from("C:\\src\\engine/abi/abi.cpp")]),
        "// Generated by build.rs: one translation unit of the engine.\n#define A 1\n#include \"C:/src/engine/abi/abi.cpp\"\n"
    );
}

#[test]
fn newer_compiler_apis_follow_the_version() {
    let cfg = "cargo:rustc-cfg=tf_span_source_text";
    let check = "cargo:rustc-check-cfg=cfg(tf_span_source_text)";
    let check_library = "cargo:rustc-check-cfg=cfg(tf_bridge_library)";
    let cases: &[(&str, &[&str])] = &[
        ("rustc 1.63.0", &[]),
        ("rustc 1.65.0 (897e37553 2022-11-02)", &[]),
        ("rustc 1.66.1 (90743e729 2023-01-10)", &[cfg]),
        ("rustc 1.79.0", &[cfg]),
        ("rustc 1.80.0 (051478957 2024-07-21)", &[check, check_library, cfg]),
        ("rustc 1.97.0-nightly (4f3f0d2b1 2026-12-01)", &[check, check_library, cfg]),
        ("", &[]),
        ("rustc 2.0.0", &[]),
        ("not a compiler", &[]),
    ];
    for (version, expected) in cases {
        assert_eq!(rustc_version::directives(rustc_version::minor_version(version)), *expected, "{:?}", version);
    }
}

#[test]
fn the_feature_table_learns_the_compilers_version() {
    let cases: &[(&str, &str)] = &[
        ("rustc 1.63.0", "#define TF_RUST_MINOR 63\n"),
        ("rustc 1.95.0 (59807616e 2026-04-14)", "#define TF_RUST_MINOR 95\n"),
        ("rustc 1.97.0-nightly (4f3f0d2b1 2026-12-01)", "#define TF_RUST_MINOR 97\n"),
        ("not a compiler", ""),
    ];
    for (version, expected) in cases {
        assert_eq!(rustc_version::feature_table_prelude(rustc_version::minor_version(version)), *expected, "{:?}", version);
    }
    // Renamed, the table would quietly take its default version.
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let engine = sources::macro_sources(&root.join("engine"));
    assert!(engine.iter().any(|source| source == rustc_version::FEATURE_TABLE_SOURCE));
    let table = std::fs::read_to_string(root.join("engine").join(rustc_version::FEATURE_TABLE_SOURCE)).unwrap();
    assert!(table.contains("TF_RUST_MINOR"));
}

#[test]
fn every_listed_source_is_a_macro_source() {
    // A renamed or removed source would leave its line behind and quietly
    // lose its level; a tool-only one would be compiled into the macro.
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let read = |name: &str| -> Vec<String> {
        let text = std::fs::read_to_string(root.join("buildsys").join(name)).unwrap();
        sources::read_weighted(&text).into_iter().map(|(source, _)| source).collect()
    };
    let engine = sources::macro_sources(&root.join("engine"));
    let optimised = read("optimised-sources.txt");
    let quick = read("quick-sources.txt");
    for source in optimised.iter().chain(&quick) {
        assert!(engine.contains(source), "{} lists {}, which is no macro source", "buildsys", source);
    }
    for source in &optimised {
        assert!(!quick.contains(source), "{} is listed both as optimised and as quick", source);
    }
    // Without its weight a source would be balanced by its bytes alone.
    for list in ["optimised-sources.txt", "quick-sources.txt"] {
        let weighted = sources::read_weighted(&std::fs::read_to_string(root.join("buildsys").join(list)).unwrap());
        for (source, weight) in weighted {
            assert!(weight.is_some(), "{} has no weight in {}: bench/build-cost/source-weights.py --write measures it", source, list);
        }
    }
}

fn bridge_setting() -> bridge_library::Setting {
    bridge_library::Setting {
        rustc: Some(OsString::from("/opt/rust/bin/rustc")),
        wrapper: None,
        encoded_rustflags: String::new(),
        target: "x86_64-unknown-linux-gnu".to_string(),
        host: "x86_64-unknown-linux-gnu".to_string(),
        cfgs: Vec::new(),
        phase_timing: false,
        in_crate: None,
    }
}

#[test]
fn the_bridge_library_is_built_as_cargo_would_build_the_crate_but_optimised() {
    let library = Path::new("/out/bridge/libunsafe_target_feature_bridge.rlib");
    let root = Path::new("/crate/src/bridge/mod.rs");
    let command = |setting: &bridge_library::Setting| {
        bridge_library::command(setting, root, library, Path::new("/out")).map(|c| c.words())
    };
    let plain = command(&bridge_setting()).expect("a command");
    assert_eq!(plain[0], "/opt/rust/bin/rustc");
    for words in [
        "--crate-name unsafe_target_feature_bridge",
        "--crate-type rlib",
        "--extern proc_macro",
        "-C panic=unwind",
        "-C debug-assertions=off",
    ] {
        assert!(plain.join(" ").contains(words), "{} in {:?}", words, plain);
    }
    assert!(plain.iter().any(|w| w.starts_with("-Copt-level=")), "{:?}", plain);
    let emit = "--emit=link=/out/bridge/libunsafe_target_feature_bridge.rlib,\
                dep-info=/out/bridge/libunsafe_target_feature_bridge.d";
    assert!(plain.iter().any(|w| w == emit), "{:?}", plain);
    assert_eq!(plain.last().map(String::as_str), Some("/crate/src/bridge/mod.rs"));

    // A wrapper runs the compiler; the user's flags come first, so that ours
    // win where both set something.
    let mut setting = bridge_setting();
    setting.wrapper = Some(OsString::from("sccache"));
    setting.encoded_rustflags = "-Ctarget-cpu=native\u{1f}--cfg\u{1f}mine".to_string();
    setting.cfgs = vec!["tf_span_source_text".to_string()];
    setting.phase_timing = true;
    let words = command(&setting).expect("a command");
    assert_eq!(&words[..5], ["sccache", "/opt/rust/bin/rustc", "-Ctarget-cpu=native", "--cfg", "mine"]);
    let joined = words.join(" ");
    assert!(joined.contains("--cfg tf_span_source_text"), "{}", joined);
    assert!(joined.contains("--cfg feature=\"phase-timing\""), "{}", joined);
    // Where the crate's copy differs, so do the library's symbol names.
    let other = bridge_library::command(&bridge_setting(), root, library, Path::new("/elsewhere/out")).unwrap();
    assert_ne!(other.words(), plain);

    // Where it cannot work, or is not wanted, the bridge stays in the crate.
    let cases: &[(&str, fn(&mut bridge_library::Setting))] = &[
        ("no compiler", |s| s.rustc = None),
        ("an empty compiler", |s| s.rustc = Some(OsString::new())),
        ("another target than the host", |s| s.target = "aarch64-unknown-linux-gnu".to_string()),
        ("asked to", |s| s.in_crate = Some(OsString::from("1"))),
    ];
    for (what, change) in cases {
        let mut setting = bridge_setting();
        change(&mut setting);
        assert!(command(&setting).is_none(), "{}", what);
    }
    let mut setting = bridge_setting();
    setting.in_crate = Some(OsString::from("0"));
    setting.wrapper = Some(OsString::new());
    assert_eq!(command(&setting), Some(plain));
}

#[test]
fn the_bridge_library_gets_the_cfgs_that_the_crate_gets() {
    let directives =
        ["cargo:rustc-check-cfg=cfg(a)", "cargo:rustc-cfg=a", "cargo:rustc-env=X=1", "cargo:rustc-cfg=b=\"c\""];
    assert_eq!(bridge_library::cfgs_of(&directives), ["a", "b=\"c\""]);
}

// The macro that these tests ran links the optimised bridge, unless the run
// says it should not (TF_EXPECT_BRIDGE=module): a compile of it that fails
// where it should work is otherwise only slower.
#[test]
fn the_macro_holds_the_bridge_it_should() {
    let built = env!("TF_BRIDGE_BUILT");
    let expected = std::env::var("TF_EXPECT_BRIDGE").unwrap_or_else(|_| "library".to_string());
    let holds = built == expected || built.starts_with(&format!("{}:", expected));
    assert!(holds, "expected the {}, built: {}", expected, built);
}

#[test]
fn a_dependency_list_names_files_relative_to_where_the_compiler_ran() {
    let dir = Path::new("/out/engine");
    let cases: &[(&str, Option<&Path>, &[&str])] = &[
        (
            "engine-1.o: engine-1.cpp /src/engine/abi/abi.cpp \\\n /src/engine/a\\ b.h\n",
            Some(dir),
            &["/out/engine/engine-1.cpp", "/src/engine/abi/abi.cpp", "/src/engine/a b.h"],
        ),
        ("engine-1.o: engine-1.cpp\n", None, &["engine-1.cpp"]),
        // rustc's list: the first rule only.
        ("/out/lib.rlib: /src/mod.rs /src/ffi.rs\n\n/src/mod.rs:\n", Some(dir), &["/src/mod.rs", "/src/ffi.rs"]),
        ("", Some(dir), &[]),
    ];
    for (text, dir, expected) in cases {
        let expected: Vec<PathBuf> = expected.iter().map(PathBuf::from).collect();
        assert_eq!(compile::make_dependencies(text, *dir), expected, "{:?}", text);
    }
}

#[test]
fn the_engines_compiles_name_no_path_of_the_build_directory() {
    // A compiler cache in $CXX finds another target directory's objects
    // only where the command line and the preprocessed unit are the same.
    let out_dir = Path::new(env!("OUT_DIR"));
    let units = out_dir.join("engine");
    let mut seen = 0;
    for entry in std::fs::read_dir(&units).unwrap() {
        let path = entry.unwrap().path();
        if path.extension().map_or(false, |e| e == "command") {
            let command = std::fs::read_to_string(&path).unwrap();
            assert!(!command.contains(out_dir.to_str().unwrap()), "{}: {}", path.display(), command);
            seen += 1;
        }
    }
    assert!(seen > 0, "no compile of the engine under {}", units.display());
}
