#!/usr/bin/env python3
"""Build cost of the macro crate, as its users pay it.

Each side of a round is a clean debug build (`cargo build`, fresh target
directory, incremental compilation off) of a small generated crate that
takes a macro crate as a path dependency: what a user's first build or a CI
run compiles. As the primary package the macro crate would be built with
debuginfo and other settings that a dependency does not get.

    bench/build-cost/run.py [--runs N] [--only all|2] [--pin-all CPUS]
                            [--pin-2 CPUS] [--macro-crate NAME=PATH ...]
                            [--syn-registry DIR] [--no-typical]
                            [--touch engine/FILE.cpp]

The sides, every one in every round, the order rotated from round to round:

- for each macro crate (--macro-crate, repeatable; default this checkout),
  an empty crate depending on it, and after it the rebuild once --touch's
  engine source is touched;
- the empty crate on bench/compile-time/identity-macro, the floor;
- with --syn-registry DIR, the empty crate on a generated proc-macro crate
  with one attribute that parses its item with syn (features "full") and
  prints it back with quote: the usual parsing stack, built from DIR, a local
  directory registry such as Debian's /usr/share/cargo/registry (packages
  librust-syn-dev, librust-quote-dev, librust-proc-macro2-dev), offline;
- unless --no-typical, a typical user crate: one module of 50 functions under
  #[target_feature_dispatch("avx2", "sse2")] (the compile-time benchmark's
  dispatch-50, which it prints), on each macro crate; and with --syn-registry the same crate
  with the syn-based macro in its tree too, beside that crate without ours,
  for what our crate adds to a tree that already builds syn.

Each macro crate is copied first (the files git lists, committed or not), so
that the rebuild's touch changes no checkout. Wall time and CPU time (user +
system of cargo and everything it ran) are printed as median and range;
ratios and differences are taken within each round, whose builds ran under
the same load. Two configurations: all cores (or --pin-all's), and two
(`-j 2`, pinned to --pin-2, default CPUs 0 and 1, with taskset where it
exists), as on a small machine. The cargo on PATH is used (or $CARGO);
RUSTC and CXX pass through.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
IDENTITY = ROOT / "bench" / "compile-time" / "identity-macro"


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, env, cwd):
    """Wall and CPU seconds of one command, which must succeed."""
    cpu_before = children_cpu()
    start = time.perf_counter()
    result = subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    cpu = children_cpu() - cpu_before
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace"))
        sys.exit("failed: " + " ".join(map(str, command)))
    return wall, cpu


def build_command(config, manifest):
    command = []
    if config["pin"] and shutil.which("taskset"):
        command += ["taskset", "-c", config["pin"]]
    command += [os.environ.get("CARGO", "cargo"), "build", "--offline", "--manifest-path", str(manifest)]
    if config["jobs"]:
        command += ["-j", str(config["jobs"])]
    return command


def toml_path(path):
    return '"{}"'.format(str(path).replace("\\", "/"))


# The user's crate. `dependencies` are TOML lines; the macro crates all take
# the name unsafe_target_feature (the identity crate's library has it too).
USER_MANIFEST = """\
[package]
name = "user-crate"
version = "0.0.0"
edition = "2018"
publish = false

[dependencies]
{dependencies}
[workspace]
"""

SYN_MANIFEST = """\
[package]
name = "syn-reference"
version = "0.0.0"
edition = "2018"
publish = false

[lib]
proc-macro = true

[dependencies]
syn = { version = "*", features = ["full"] }
quote = "*"
proc-macro2 = "*"

[workspace]
"""

SYN_LIB = """\
use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn reference(_args: TokenStream, item: TokenStream) -> TokenStream {
    let item = syn::parse_macro_input!(item as syn::ItemFn);
    quote::quote!(#item).into()
}
"""

# The builds' cargo configuration, in a CARGO_HOME of their own, read from a
# working directory of their own: cargo reads the configuration of the
# directories it runs in and of CARGO_HOME, and one that already replaced
# crates-io with the same directory under another name would clash with this
# one ("source ... already defined").
REGISTRY_CONFIG = """\
[source.crates-io]
replace-with = "build-cost-local"

[source.build-cost-local]
directory = {}
"""


def typical_module():
    """The compile-time benchmark's dispatch-50 crate, as it writes it."""
    command = [os.environ.get("CARGO", "cargo"), "run", "--quiet", "--release", "--manifest-path",
               str(ROOT / "bench" / "compile-time" / "Cargo.toml"), "--", "--print-case", "dispatch-50"]
    result = subprocess.run(command, stdout=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command))
    return result.stdout.decode()


SYN_USE = """
#[syn_reference::reference]
pub fn checked(value: u32) -> u32 {
    value.wrapping_mul(3)
}
"""


def write_crate(root, dependencies, source):
    (root / "src").mkdir(parents=True, exist_ok=True)
    (root / "Cargo.toml").write_text(USER_MANIFEST.format(dependencies="".join(line + "\n" for line in dependencies)))
    (root / "src" / "lib.rs").write_text(source)
    return root / "Cargo.toml"


def copy_checkout(source, destination):
    """The files git lists in `source` (committed or not), copied; all but
    build output where `source` is no git checkout."""
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "-co", "--exclude-standard", "-z"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if listed.returncode != 0:
        shutil.copytree(source, destination, ignore=shutil.ignore_patterns(".git", "target", "build", "build-*"))
        return destination
    for name in listed.stdout.decode().split("\0"):
        if not name or not (source / name).is_file():
            continue
        target = destination / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source / name, target)
    return destination


class Side:
    def __init__(self, key, label, manifest, touch=None):
        self.key, self.label, self.manifest, self.touch = key, label, manifest, touch


def plan(scratch, macro_crates, syn_crate, typical, touch):
    """The sides of every round, and the report's comparisons."""
    ours = lambda path: "unsafe-target-feature = {{ path = {} }}".format(toml_path(path))
    identity = "unsafe-target-feature = {{ path = {}, package = \"identity-attribute-macro\" }}".format(
        toml_path(IDENTITY))
    syn_dependency = "syn-reference = {{ path = {} }}".format(toml_path(syn_crate)) if syn_crate else None
    users = scratch / "users"
    sides = []
    for name, path in macro_crates:
        sides.append(Side(name, "{}, empty crate".format(name), write_crate(users / name, [ours(path)], ""),
                          touch=path / touch if touch else None))
    sides.append(Side("identity", "identity macro, empty crate", write_crate(users / "identity", [identity], "")))
    if syn_crate:
        sides.append(Side("syn", "syn stack, empty crate", write_crate(users / "syn", [syn_dependency], "")))
    if typical:
        module = typical_module()
        for name, path in macro_crates:
            sides.append(Side(name + "/typical", "{}, typical crate".format(name),
                              write_crate(users / (name + "-typical"), [ours(path)], module)))
        if syn_crate:
            sides.append(Side("syn/typical", "syn stack, typical crate without ours",
                              write_crate(users / "syn-typical", [identity, syn_dependency], module + SYN_USE)))
            for name, path in macro_crates:
                sides.append(Side(name + "/typical+syn", "{}, typical crate with syn".format(name),
                                  write_crate(users / (name + "-typical-syn"), [ours(path), syn_dependency],
                                              module + SYN_USE)))
    return sides


def spread(values, digits=2):
    form = "{:7.%df}  ({:.%df} .. {:.%df})" % (digits, digits, digits)
    return form.format(statistics.median(values), min(values), max(values))


def measure(config, runs, sides, scratch, env):
    results = {}

    def clean_build(side):
        target = scratch / "targets" / side.key.replace("/", "-")
        shutil.rmtree(target, ignore_errors=True)
        return timed(build_command(config, side.manifest), dict(env, CARGO_TARGET_DIR=str(target)), scratch)

    # Warm the file cache and the compiler's own files; not counted.
    for side in sides:
        clean_build(side)
    for run in range(runs):
        shift = run % len(sides)
        for side in sides[shift:] + sides[:shift]:
            results.setdefault(side.key, []).append(clean_build(side))
            if side.touch:
                os.utime(side.touch)
                target = scratch / "targets" / side.key.replace("/", "-")
                rebuild = timed(build_command(config, side.manifest), dict(env, CARGO_TARGET_DIR=str(target)), scratch)
                results.setdefault(side.key + "/rebuild", []).append(rebuild)
        print("  run {}/{} done".format(run + 1, runs), file=sys.stderr)
    return results


def report(title, sides, results, macro_names, touch):
    print("\n{}".format(title))
    print("  {:52} {:28} {}".format("", "wall s, median (min .. max)", "CPU s, median (min .. max)"))

    def row(label, values, digits=2):
        walls = [w for w, _ in values]
        cpus = [c for _, c in values]
        print("  {:52} {:28} {}".format(label, spread(walls, digits), spread(cpus, digits)))

    for side in sides:
        row(side.label, results[side.key])
        if side.touch:
            row("{}, rebuild after touching {}".format(side.key, touch), results[side.key + "/rebuild"])

    def ratio(label, numerator, denominator):
        if numerator in results and denominator in results:
            pairs = list(zip(results[numerator], results[denominator]))
            row(label, [(a[0] / b[0], a[1] / b[1]) for a, b in pairs], 3)

    def difference(label, minuend, subtrahend):
        if minuend in results and subtrahend in results:
            pairs = list(zip(results[minuend], results[subtrahend]))
            row(label, [(a[0] - b[0], a[1] - b[1]) for a, b in pairs])

    print("  per round:")
    for name in macro_names:
        ratio("{} / syn stack, empty crate".format(name), name, "syn")
        ratio("{} / identity, empty crate".format(name), name, "identity")
        difference("{} added to a typical crate with syn".format(name), name + "/typical+syn", "syn/typical")
    # Against the first macro crate, the baseline.
    for name in macro_names[1:]:
        base = macro_names[0]
        ratio("{} / {}, empty crate".format(name, base), name, base)
        ratio("{} / {}, rebuild".format(name, base), name + "/rebuild", base + "/rebuild")
        ratio("{} / {}, typical crate".format(name, base), name + "/typical", base + "/typical")
        ratio("{} / {}, typical crate with syn".format(name, base), name + "/typical+syn", base + "/typical+syn")


def cpu_count(cpus):
    count = 0
    for part in cpus.split(","):
        first, _, last = part.partition("-")
        count += int(last or first) - int(first) + 1
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=["all", "2"], help="run one configuration")
    parser.add_argument("--pin-all", metavar="CPUS", help="the 'all cores' configuration on these CPUs (taskset -c)")
    parser.add_argument("--pin-2", metavar="CPUS", default="0,1", help="the two CPUs of the 2-core configuration")
    parser.add_argument("--macro-crate", metavar="NAME=PATH", action="append", default=[],
                        help="a checkout of the macro crate to measure (repeatable; the first is the baseline)")
    parser.add_argument("--touch", default="engine/abi/abi.cpp",
                        help="engine file touched before the rebuild ('' for none)")
    parser.add_argument("--syn-registry", metavar="DIR",
                        help="also build a syn-based macro crate from this directory registry")
    parser.add_argument("--no-typical", action="store_true", help="leave out the typical user crate")
    args = parser.parse_args()
    macro_crates = []
    for named_path in args.macro_crate or ["this=" + str(ROOT)]:
        name, _, path = named_path.partition("=")
        if not name or not path or "/" in name or not (Path(path) / "Cargo.toml").is_file():
            sys.exit("--macro-crate takes NAME=PATH, PATH a checkout of the crate: {}".format(named_path))
        macro_crates.append((name, Path(path).resolve()))
    if len({name for name, _ in macro_crates}) != len(macro_crates):
        sys.exit("two macro crates of one name")
    for _, path in macro_crates:
        if args.touch and not (path / args.touch).is_file():
            sys.exit("no such file: {}".format(path / args.touch))
    registry = Path(args.syn_registry).resolve() if args.syn_registry else None
    if registry and not registry.is_dir():
        sys.exit("no such directory: {}".format(registry))

    configs = [
        ("all", "{} cores{}".format(cpu_count(args.pin_all) if args.pin_all else os.cpu_count(),
                                   " (taskset -c {})".format(args.pin_all) if args.pin_all else ""),
         {"jobs": None, "pin": args.pin_all}),
        ("2", "2 cores (-j 2, taskset -c {})".format(args.pin_2), {"jobs": 2, "pin": args.pin_2}),
    ]
    with tempfile.TemporaryDirectory(prefix="build-cost-") as scratch:
        scratch = Path(scratch)
        copies = [(name, copy_checkout(path, scratch / "crates" / name)) for name, path in macro_crates]
        syn_crate = None
        env = dict(os.environ, CARGO_INCREMENTAL="0", CARGO_HOME=str(scratch / "cargo-home"))
        (scratch / "cargo-home").mkdir()
        if registry:
            (scratch / "cargo-home" / "config.toml").write_text(REGISTRY_CONFIG.format(toml_path(registry)))
            syn_crate = scratch / "syn-reference"
            (syn_crate / "src").mkdir(parents=True)
            (syn_crate / "Cargo.toml").write_text(SYN_MANIFEST)
            (syn_crate / "src" / "lib.rs").write_text(SYN_LIB)
        sides = plan(scratch, copies, syn_crate, not args.no_typical, args.touch)
        for key, title, config in configs:
            if args.only and args.only != key:
                continue
            print("{}: {} runs".format(title, args.runs), file=sys.stderr)
            results = measure(config, args.runs, sides, scratch, env)
            report(title, sides, results, [name for name, _ in macro_crates], args.touch)


if __name__ == "__main__":
    main()
