#!/usr/bin/env python3
"""Build cost of the macro crate against an identity macro crate.

Each run does a clean debug build of this crate (`cargo build --lib`) and of
bench/compile-time/identity-macro, a proc-macro crate with no dependencies
whose attributes return their input, in fresh target directories, interleaved and in
alternating order. For this crate it also times the rebuild after touching one
engine source. Wall time and CPU time (user + system of cargo and everything it
ran) are printed as median and range, with the ratio to the identity crate
taken per interleaved pair.

Two configurations: all cores, and two (`-j 2`, pinned to CPUs 0 and 1 with
taskset where it exists), as on a small machine.

    bench/build-cost/run.py [--runs N] [--only all|2] [--touch engine/FILE.cpp]
                            [--syn-registry DIR]

With --syn-registry, a third side joins the same rounds: a generated
proc-macro crate with one attribute that parses its item with syn (features
"full") and prints it back with quote, built on syn, quote and proc-macro2
from DIR, a local directory registry such as Debian's
/usr/share/cargo/registry (packages librust-syn-dev, librust-quote-dev,
librust-proc-macro2-dev), offline. That is the build a user pays for a macro
on the usual parsing stack; the report adds the ratio of this crate to it.

Incremental compilation is off, as for a dependency that cargo builds for a
user. The cargo on PATH is used (or $CARGO); RUSTC and CXX pass through.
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


def timed(command, env, cwd=None):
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
    command += [os.environ.get("CARGO", "cargo"), "build", "--offline", "--lib", "--manifest-path", str(manifest)]
    if config["jobs"]:
        command += ["-j", str(config["jobs"])]
    return command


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

# The syn crate's cargo configuration, in a CARGO_HOME of its own: cargo reads
# the configuration of the directories it runs in and of CARGO_HOME, and one
# that already replaced crates-io with the same directory under another name
# would clash with this one ("source ... already defined").
SYN_CONFIG = """\
[source.crates-io]
replace-with = "local"

[source.local]
directory = "{}"
"""


def write_syn_crate(root, registry):
    """The syn-based reference crate under `root`, its registry `registry`."""
    (root / "src").mkdir(parents=True, exist_ok=True)
    (root / "cargo-home").mkdir(exist_ok=True)
    (root / "Cargo.toml").write_text(SYN_MANIFEST)
    (root / "src" / "lib.rs").write_text(SYN_LIB)
    (root / "cargo-home" / "config.toml").write_text(SYN_CONFIG.format(str(registry).replace("\\", "/")))
    return root


def spread(values):
    return "{:7.2f}  ({:.2f} .. {:.2f})".format(statistics.median(values), min(values), max(values))


def measure(config, runs, touch, scratch, syn_crate):
    env = dict(os.environ, CARGO_INCREMENTAL="0")
    results = {"crate": [], "identity": [], "syn": [], "rebuild": []}
    sides = [("crate", ROOT), ("identity", IDENTITY)]
    if syn_crate:
        sides.append(("syn", syn_crate))

    def clean_build(name, root):
        target = scratch / name
        shutil.rmtree(target, ignore_errors=True)
        side_env = dict(env, CARGO_TARGET_DIR=str(target))
        if name == "syn":
            side_env["CARGO_HOME"] = str(root / "cargo-home")
        return timed(build_command(config, root / "Cargo.toml"), side_env)

    # Warm the file cache and the compiler's own files; not counted.
    for name, root in sides:
        clean_build(name, root)
    for run in range(runs):
        # Each side goes first in turn.
        shift = run % len(sides)
        for name, root in sides[shift:] + sides[:shift]:
            results[name].append(clean_build(name, root))
        if touch:
            os.utime(touch)
            env["CARGO_TARGET_DIR"] = str(scratch / "crate")
            results["rebuild"].append(timed(build_command(config, ROOT / "Cargo.toml"), env))
        print("  run {}/{} done".format(run + 1, runs), file=sys.stderr)
    return results


def report(title, results):
    print("\n{}".format(title))
    print("  {:34} {:28} {}".format("", "wall s, median (min .. max)", "CPU s, median (min .. max)"))
    rows = [("this crate, clean", "crate"), ("identity macro crate, clean", "identity")]
    if results["syn"]:
        rows.append(("syn + quote + proc-macro2, clean", "syn"))
    if results["rebuild"]:
        rows.append(("this crate, one engine file touched", "rebuild"))
    for label, key in rows:
        walls = [w for w, _ in results[key]]
        cpus = [c for _, c in results[key]]
        print("  {:34} {:28} {}".format(label, spread(walls), spread(cpus)))
    baselines = [("identity", "identity")]
    if results["syn"]:
        baselines.append(("syn", "syn stack"))
    for key, name in baselines:
        # Taken per round: both builds of a round ran under the same load.
        pairs = list(zip(results["crate"], results[key]))
        wall_ratio = [c[0] / b[0] for c, b in pairs]
        cpu_ratio = [c[1] / b[1] for c, b in pairs]
        label = "ratio, clean crate / {}".format(name)
        print("  {:34} {:28} {}".format(label, spread(wall_ratio), spread(cpu_ratio)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=["all", "2"], help="run one configuration")
    parser.add_argument("--touch", default="engine/abi/abi.cpp",
                        help="engine file touched before the rebuild ('' for none)")
    parser.add_argument("--syn-registry", metavar="DIR",
                        help="also build a syn-based macro crate from this directory registry")
    args = parser.parse_args()
    touch = ROOT / args.touch if args.touch else None
    if touch and not touch.is_file():
        sys.exit("no such file: {}".format(touch))
    registry = Path(args.syn_registry).resolve() if args.syn_registry else None
    if registry and not registry.is_dir():
        sys.exit("no such directory: {}".format(registry))

    configs = [
        ("all", "all {} cores".format(os.cpu_count()), {"jobs": None, "pin": None}),
        ("2", "2 cores (-j 2, taskset -c 0,1)", {"jobs": 2, "pin": "0,1"}),
    ]
    with tempfile.TemporaryDirectory(prefix="build-cost-") as scratch:
        for key, title, config in configs:
            if args.only and args.only != key:
                continue
            print("{}: {} runs".format(title, args.runs), file=sys.stderr)
            syn_crate = write_syn_crate(Path(scratch) / "syn-reference", registry) if registry else None
            results = measure(config, args.runs, touch, Path(scratch) / "targets", syn_crate)
            report(title, results)


if __name__ == "__main__":
    main()
