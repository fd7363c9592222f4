#!/usr/bin/env python3
"""The compile cost of each engine source, for the weight column of
buildsys/optimised-sources.txt and buildsys/quick-sources.txt.

build.rs cuts the sources of each level (optimised, quick), in their sorted
order, into runs of about equal weight, one translation unit each, and
shares the units between the levels by their total weights. Bytes are a
poor weight: a source of many small templates costs more per byte than one
of long plain functions, and sources that instantiate the same templates
cost less together than apart. So the weight of a source is what it adds to
a unit of its level, at the flag build.rs uses for that level (-O1, and
-O0 for the quick sources), in CPU milliseconds: the mean of what it adds to
the unit of the sources before it and to the unit of the sources after it.
The first sums over any leading run to exactly that run's own cost, the
second over any trailing run, so a cut at half the total weight leaves two
units that cost about the same. Each compile is the median of --runs.

    bench/build-cost/source-weights.py [--runs N] [--jobs N] [--write]
                                       [--level optimised|quick]

Prints each source with its weight; --write puts them into the list files,
keeping their comments. quick-sources.txt lists every macro source that is
neither optimised nor tool-only (engine/tool_support/), so --write also
adds a new one there.
$CXX chooses the compiler (default c++); --quick-flag the quick level's flag
(default -O0, build.rs's for GCC and Clang).
"""

import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILDSYS = ROOT / "buildsys"
ENGINE = ROOT / "engine"


def read_list(path):
    """A list file's sources in order, and its lines."""
    lines = path.read_text().splitlines() if path.exists() else []
    sources = []
    for line in lines:
        words = line.split("#")[0].split()
        if words:
            sources.append(words[0])
    return sources, lines


def quick_sources():
    """The macro sources that are not optimised, sorted: neither tests nor
    tool-only code."""
    optimised, _ = read_list(BUILDSYS / "optimised-sources.txt")
    found = []
    for path in ENGINE.rglob("*.cpp"):
        source = path.relative_to(ENGINE).as_posix()
        if source.startswith(("tests/", "tool_support/")):
            continue
        if source not in optimised:
            found.append(source)
    return sorted(found)


def compile_cpu(text, scratch, tag, flag):
    """CPU seconds of compiling a unit of `text` at `flag`."""
    unit = Path(scratch) / f"{tag}.cpp"
    unit.write_text(text)
    compiler = shlex.split(os.environ.get("CXX", "c++"))
    command = compiler + ["-std=c++20", flag, "-fPIC", "-I", str(ENGINE), "-c", str(unit), "-o", str(unit.with_suffix(".o"))]
    # wait4 gives this child's own usage even with other compiles running.
    process = subprocess.Popen(command, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(process.stderr.read().decode(errors="replace"))
    return usage.ru_utime + usage.ru_stime


def measure(sources, flag, runs, pool, scratch, name):
    """The weight of each of `sources`, in milliseconds."""
    n = len(sources)
    # prefix k: the first k sources; suffix k: the sources from k on.
    futures = {}
    for run in range(runs):
        for k in range(n + 1):
            for kind, unit in (("prefix", sources[:k]), ("suffix", sources[k:])):
                text = "".join(f'#include "{ENGINE / s}"\n' for s in unit)
                tag = f"{name}-{kind}{k}-{run}"
                futures.setdefault((kind, k), []).append(pool.submit(compile_cpu, text, scratch, tag, flag))
    cpu = {case: statistics.median(f.result() for f in fs) for case, fs in futures.items()}
    weights = {}
    for i, s in enumerate(sources):
        before = cpu[("prefix", i + 1)] - cpu[("prefix", i)]
        after = cpu[("suffix", i)] - cpu[("suffix", i + 1)]
        weights[s] = max(1, round(1000 * (before + after) / 2))
        print(f"{s} {weights[s]}  (after those before it {before:+.2f} s, before those after it {after:+.2f} s)")
    print(f"all {name} sources in one unit at {flag}: {cpu[('prefix', n)]:.2f} s")
    return weights


def write(path, sources, lines, weights):
    """The list with the new weights; the sources as given, after the
    comments at its head."""
    head = []
    for line in lines:
        if line.split("#")[0].split():
            break
        head.append(line)
    out = head + [f"{s} {weights[s]}" for s in sources]
    path.write_text("\n".join(out) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--write", action="store_true")
    parser.add_argument("--level", choices=["optimised", "quick"], help="measure one level only")
    parser.add_argument("--quick-flag", default="-O0")
    args = parser.parse_args()
    levels = []
    if args.level in (None, "optimised"):
        path = BUILDSYS / "optimised-sources.txt"
        sources, lines = read_list(path)
        levels.append(("optimised", path, sources, lines, "-O1"))
    if args.level in (None, "quick"):
        path = BUILDSYS / "quick-sources.txt"
        _, lines = read_list(path)
        levels.append(("quick", path, quick_sources(), lines, args.quick_flag))
    with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(args.jobs) as pool:
        for name, path, sources, lines, flag in levels:
            weights = measure(sources, flag, args.runs, pool, scratch, name)
            if args.write:
                write(path, sources, lines, weights)


if __name__ == "__main__":
    main()
