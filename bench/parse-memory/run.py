#!/usr/bin/env python3
"""Peak memory of `tf-expand --check-parse` on a large file of small items.

Generates a file of about --megabytes MB (default 50) of small functions,
structs and constants, runs `tf-expand --check-parse` on it --runs times
and prints the peak resident memory of each run (the kernel's own figure,
from wait4) as median and range, and per byte of input. With --baseline,
a second tf-expand runs on the same file in alternation and the ratio is
taken run by run.

    bench/parse-memory/run.py [--tool build/tf-expand] [--baseline OTHER] [--megabytes N] [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def write_items(path, size):
    """Small items until the file holds `size` bytes."""
    written = 0
    with open(path, "w") as out:
        n = 0
        while written < size:
            text = ("pub fn f{0}(x: u32) -> u32 {{ x + {0} }}\n"
                    "struct S{0} {{ a: u8 }}\n"
                    "const C{0}: u8 = 1;\n").format(n)
            out.write(text)
            written += len(text)
            n += 1
    return written


def peak_rss(command):
    """Peak resident bytes and wall seconds of one run, which must succeed."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    stderr = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.stderr.write(stderr)
        sys.exit("failed: " + " ".join(map(str, command)))
    # ru_maxrss is in kilobytes on Linux.
    return usage.ru_maxrss * 1024, wall


def spread(values, fmt):
    return (fmt + "  (" + fmt + " .. " + fmt + ")").format(statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=str(ROOT / "build" / "tf-expand"))
    parser.add_argument("--baseline", help="another tf-expand to run side by side")
    parser.add_argument("--megabytes", type=float, default=50)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    tools = [("tf-expand", args.tool)] + ([("baseline", args.baseline)] if args.baseline else [])
    for _, tool in tools:
        if not os.access(tool, os.X_OK):
            sys.exit("not an executable: {}".format(tool))

    with tempfile.TemporaryDirectory(prefix="parse-memory-") as scratch:
        source = Path(scratch) / "items.rs"
        size = write_items(source, int(args.megabytes * 1024 * 1024))
        results = {name: [] for name, _ in tools}
        for run in range(args.runs):
            order = tools if run % 2 == 0 else list(reversed(tools))
            for name, tool in order:
                results[name].append(peak_rss([tool, "--check-parse", str(source)]))
            print("  run {}/{} done".format(run + 1, args.runs), file=sys.stderr)

    print("tf-expand --check-parse on {:.1f} MB of small items, {} runs".format(size / 1048576, args.runs))
    print("  {:12} {:30} {:24} {}".format("", "peak RSS MB, median (min .. max)", "bytes per input byte", "wall s"))
    for name, _ in tools:
        peaks = [p for p, _ in results[name]]
        walls = [w for _, w in results[name]]
        print("  {:12} {:30} {:24} {}".format(name, spread([p / 1048576 for p in peaks], "{:.0f}"),
                                              spread([p / size for p in peaks], "{:.1f}"),
                                              spread(walls, "{:.2f}")))
    if args.baseline:
        ratios = [a[0] / b[0] for a, b in zip(results["tf-expand"], results["baseline"])]
        print("  {:12} {}".format("ratio", spread(ratios, "{:.2f}")))


if __name__ == "__main__":
    main()
