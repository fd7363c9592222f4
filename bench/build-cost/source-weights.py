#!/usr/bin/env python3
"""The compile cost of each optimised engine source, for the weight column of
buildsys/optimised-sources.txt.

build.rs cuts the optimised sources, in their sorted order, into runs of
about equal weight, one translation unit each. Bytes are a poor weight: a
source of many small templates costs more per byte than one of long plain
functions, and sources that instantiate the same templates cost less
together than apart. So the weight of a source is what it adds to a unit at
the level build.rs uses (-O1), in CPU milliseconds: the mean of what it adds
to the unit of the sources before it and to the unit of the sources after
it. The first sums over any leading run to exactly that run's own cost, the
second over any trailing run, so a cut at half the total weight leaves two
units that cost about the same. Each compile is the median of --runs.

    bench/build-cost/source-weights.py [--runs N] [--jobs N] [--write]

Prints each source with its weight; --write puts them into the list file,
keeping its comments. $CXX chooses the compiler (default c++).
"""

import argparse
import os
import resource
import shlex
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
LIST = ROOT / "buildsys" / "optimised-sources.txt"
ENGINE = ROOT / "engine"


def listed():
    """The list file's sources in order, and its lines."""
    lines = LIST.read_text().splitlines()
    sources = []
    for line in lines:
        words = line.split("#")[0].split()
        if words:
            sources.append(words[0])
    return sources, lines


def compile_cpu(text, scratch, tag):
    """CPU seconds of compiling a unit of `text` at -O1."""
    unit = Path(scratch) / f"{tag}.cpp"
    unit.write_text(text)
    compiler = shlex.split(os.environ.get("CXX", "c++"))
    command = compiler + ["-std=c++20", "-O1", "-fPIC", "-I", str(ENGINE), "-c", str(unit), "-o", str(unit.with_suffix(".o"))]
    # wait4 gives this child's own usage even with other compiles running.
    process = subprocess.Popen(command, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(process.stderr.read().decode(errors="replace"))
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    sources, lines = listed()
    n = len(sources)
    # prefix k: the first k sources; suffix k: the sources from k on.
    cases = []
    for k in range(n + 1):
        cases.append((("prefix", k), sources[:k]))
        cases.append((("suffix", k), sources[k:]))
    with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(args.jobs) as pool:
        futures = {}
        for run in range(args.runs):
            for (kind, k), unit in cases:
                text = "".join(f'#include "{ENGINE / s}"\n' for s in unit)
                futures.setdefault((kind, k), []).append(pool.submit(compile_cpu, text, scratch, f"{kind}{k}-{run}"))
        cpu = {case: statistics.median(f.result() for f in fs) for case, fs in futures.items()}
    weights = {}
    for i, s in enumerate(sources):
        before = cpu[("prefix", i + 1)] - cpu[("prefix", i)]
        after = cpu[("suffix", i)] - cpu[("suffix", i + 1)]
        weights[s] = max(1, round(1000 * (before + after) / 2))
        print(f"{s} {weights[s]}  (after those before it {before:+.2f} s, before those after it {after:+.2f} s)")
    print(f"all in one unit: {cpu[('prefix', n)]:.2f} s")
    if args.write:
        out = []
        for line in lines:
            words = line.split("#")[0].split()
            out.append(f"{words[0]} {weights[words[0]]}" if words else line)
        LIST.write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
