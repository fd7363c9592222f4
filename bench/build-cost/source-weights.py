#!/usr/bin/env python3
"""The compile cost of each optimised engine source, for the weight column of
buildsys/optimised-sources.txt.

build.rs cuts the optimised sources into runs of about equal weight, one
translation unit each. Bytes are a poor weight: a source of many small
templates costs more per byte than one of long plain functions. Nor is what a
source adds to a unit of all the others a weight, since most of its cost is
in templates that the others instantiate too, and two units each pay for
those. So the weight of a source is what it costs in a unit of its own at the
level build.rs uses (-O1), less what every unit pays anyway: the CPU time of
compiling it alone, less that of a unit of nothing but its #include lines, in milliseconds, median of --runs compiles each.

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


def include_lines(sources):
    """The #include lines of `sources`, each once, in order."""
    lines = []
    for source in sources:
        for line in (ENGINE / source).read_text().splitlines():
            if line.startswith("#include") and line not in lines:
                lines.append(line)
    return lines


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
    cases = []
    for s in sources:
        cases.append((s, f'#include "{ENGINE / s}"\n'))
        cases.append((s + " headers", "\n".join(include_lines([s])) + "\n"))
    with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(args.jobs) as pool:
        futures = {}
        for run in range(args.runs):
            for n, (name, unit) in enumerate(cases):
                futures.setdefault(name, []).append(pool.submit(compile_cpu, unit, scratch, f"u{n}-{run}"))
        cpu = {name: statistics.median(f.result() for f in fs) for name, fs in futures.items()}
    weights = {s: max(1, round(1000 * (cpu[s] - cpu[s + " headers"]))) for s in sources}
    for s in sources:
        print(f"{s} {weights[s]}  (alone {cpu[s]:.2f} s, its headers {cpu[s + ' headers']:.2f} s)")
    if args.write:
        out = []
        for line in lines:
            words = line.split("#")[0].split()
            out.append(f"{words[0]} {weights[words[0]]}" if words else line)
        LIST.write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
