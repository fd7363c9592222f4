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


def timed(command, env):
    """Wall and CPU seconds of one command, which must succeed."""
    cpu_before = children_cpu()
    start = time.perf_counter()
    result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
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


def spread(values):
    return "{:7.2f}  ({:.2f} .. {:.2f})".format(statistics.median(values), min(values), max(values))


def measure(config, runs, touch, scratch):
    env = dict(os.environ, CARGO_INCREMENTAL="0")
    results = {"crate": [], "identity": [], "rebuild": []}

    def clean_build(name, manifest, target):
        shutil.rmtree(target, ignore_errors=True)
        env["CARGO_TARGET_DIR"] = str(target)
        return timed(build_command(config, manifest), env)

    crate_target = scratch / "crate"
    identity_target = scratch / "identity"
    # Warm the file cache and the compiler's own files; not counted.
    clean_build("crate", ROOT / "Cargo.toml", crate_target)
    clean_build("identity", IDENTITY / "Cargo.toml", identity_target)
    for run in range(runs):
        order = [("crate", ROOT), ("identity", IDENTITY)]
        if run % 2:
            order.reverse()
        for name, root in order:
            target = crate_target if name == "crate" else identity_target
            results[name].append(clean_build(name, root / "Cargo.toml", target))
        if touch:
            os.utime(touch)
            env["CARGO_TARGET_DIR"] = str(crate_target)
            results["rebuild"].append(timed(build_command(config, ROOT / "Cargo.toml"), env))
        print("  run {}/{} done".format(run + 1, runs), file=sys.stderr)
    return results


def report(title, results):
    print("\n{}".format(title))
    print("  {:34} {:28} {}".format("", "wall s, median (min .. max)", "CPU s, median (min .. max)"))
    rows = [("this crate, clean", "crate"), ("identity macro crate, clean", "identity")]
    if results["rebuild"]:
        rows.append(("this crate, one engine file touched", "rebuild"))
    for label, key in rows:
        walls = [w for w, _ in results[key]]
        cpus = [c for _, c in results[key]]
        print("  {:34} {:28} {}".format(label, spread(walls), spread(cpus)))
    pairs = list(zip(results["crate"], results["identity"]))
    wall_ratio = [c[0] / i[0] for c, i in pairs]
    cpu_ratio = [c[1] / i[1] for c, i in pairs]
    print("  {:34} {:28} {}".format("ratio, clean crate / identity", spread(wall_ratio), spread(cpu_ratio)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=["all", "2"], help="run one configuration")
    parser.add_argument("--touch", default="engine/abi/abi.cpp",
                        help="engine file touched before the rebuild ('' for none)")
    args = parser.parse_args()
    touch = ROOT / args.touch if args.touch else None
    if touch and not touch.is_file():
        sys.exit("no such file: {}".format(touch))

    configs = [
        ("all", "all {} cores".format(os.cpu_count()), {"jobs": None, "pin": None}),
        ("2", "2 cores (-j 2, taskset -c 0,1)", {"jobs": 2, "pin": "0,1"}),
    ]
    with tempfile.TemporaryDirectory(prefix="build-cost-") as scratch:
        for key, title, config in configs:
            if args.only and args.only != key:
                continue
            print("{}: {} runs".format(title, args.runs), file=sys.stderr)
            results = measure(config, args.runs, touch, Path(scratch))
            report(title, results)


if __name__ == "__main__":
    main()
