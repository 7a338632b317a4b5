#!/usr/bin/env python3
"""Benchmark of d88extract and d88info against cat, with hyperfine.

Usage: bench/run.py BUILD_DIR [--runs N] [--rounds N] [--warmup N]
                    [--only NAME ...] [--no-hostile] [--no-callgrind] [--no-reader]

Writes the workloads with BUILD_DIR/d88bench_workloads into BUILD_DIR/bench-work
and times on each, with `hyperfine -N` (no shell; standard output and error
to /dev/null): d88extract in a fresh (emptied) folder, re-run in a folder that
already holds its files, and into a folder holding eleven different files;
d88info and d88info --json (on the hostile files every mode of d88info, held to
the bound, and on the staggered megabytes the bytes each mode writes); the floor process (opens the file, reads one image
header); and cat FILE. Every command of one folder runs in the same hyperfine
call as its cat, and the calls are repeated --rounds times so that drift of
the machine's load falls on both. Then counts d88extract's instructions with
callgrind, runs the reader's in-process figures (d88bench_reader, Google
Benchmark), and prints one table of medians and ratios against cat with the
targets. Exits 1 when a target is missed. hyperfine's JSON files stay in
BUILD_DIR/bench-work/json.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys

# Each workload: name, files d88extract writes, whether it is one of the
# hostile files (run fewer times, under a time limit, fresh folder only).
WORKLOADS = [
    ("set3", 11, False),
    ("set3-small", 11, False),
    ("set64", 11, False),
    ("slowest", 8, False),
    ("spaced-run", 8, True),
    ("chained64", 8, True),
    ("staggered64", 8, True),
    ("crowded64", 8, True),
    ("staggered-tracks", 0, True),
    ("reversed-tracks", 0, True),
    ("interleaved", 0, True),
    ("every-4-bytes", 0, True),
    ("flagged-unlike", 0, True),
]

# d88info's modes, each held to the bound on the hostile files.
INFO_MODES = [
    ("d88info", []),
    ("d88info --check", ["--check"]),
    ("d88info --json", ["--json"]),
    ("d88info --map", ["--map", "map.svg"]),
]

# Targets as (workload, measure) -> (kind, limit). kind "ratio": median over
# cat's median; "seconds": the median itself; "of-fresh": the re-run's
# median over the fresh run's; "bound": at most 20 x cat + 1 s;
# "instructions": callgrind's count.
TARGETS = {
    ("set3", "d88extract"): ("ratio", 0.8),
    ("set3", "d88extract re-run"): ("ratio", 0.65),
    ("set3", "re-run / fresh"): ("of-fresh", 1.10),
    ("set3", "instructions"): ("instructions", 400000),
    ("set3-small", "d88extract"): ("ratio", 0.8),
    ("set3-small", "instructions"): ("instructions", 400000),
    ("set64", "d88extract"): ("ratio", 0.55),
    ("set64", "d88extract re-run"): ("ratio", 0.55),
    ("set64", "d88info"): ("ratio", 2.0),
    ("set64", "d88info --json"): ("ratio", 2.0),
    ("slowest", "d88extract"): ("seconds", 0.3),
    ("spaced-run", "d88extract"): ("bound", None),
    ("chained64", "d88extract"): ("bound", None),
    ("staggered64", "d88extract"): ("bound", None),
    ("crowded64", "d88extract"): ("bound", None),
}
for _name, _files, _hostile in WORKLOADS:
    if _hostile:
        for _measure, _args in INFO_MODES:
            TARGETS[(_name, _measure)] = ("bound", None)
# Output in proportion on the megabyte whose 10,496 tracks start in one run:
# bytes of standard output (of the map file for --map).
for _name in ("staggered-tracks", "reversed-tracks", "every-4-bytes", "flagged-unlike"):
    TARGETS[(_name, "d88info bytes")] = ("bytes", 2 << 20)
    TARGETS[(_name, "d88info --check bytes")] = ("bytes", 2 << 20)
    TARGETS[(_name, "d88info --json bytes")] = ("bytes", 32 << 20)
    TARGETS[(_name, "d88info --map bytes")] = ("bytes", 32 << 20)

ELEVEN = ["IPL", "MUS00F", "MUS00P", "GAME", "PSGDRV", "MUS01F", "MUS01P",
          "MUS02F", "MUS02P", "MUS03F", "MUS03P"]


def bound(cat_seconds):
    """The bound on any file: 20 x the time cat takes to read it, plus 1 s."""
    return 20 * cat_seconds + 1.0


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def empty(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def hyperfine(json_path, cwd, commands, runs, warmup, prepare=None, setup=None,
              ignore_failure=False):
    """Runs hyperfine -N in `cwd`; returns {name: (times, exit codes)}."""
    args = ["hyperfine", "-N", "--style", "none", "--runs", str(runs),
            "--warmup", str(warmup), "--export-json", json_path]
    if prepare:
        args += ["--prepare", prepare]
    if setup:
        args += ["--setup", setup]
    if ignore_failure:
        args.append("--ignore-failure")
    for name, command in commands:
        args += ["--command-name", name, command]
    run = subprocess.run(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True)
    # hyperfine's warnings of outliers say what the load average says.
    for line in run.stderr.splitlines():
        if line.strip() and "Statistical outliers" not in line:
            print(line, file=sys.stderr)
    run.check_returncode()
    with open(json_path) as f:
        results = json.load(f)["results"]
    return {r["command"]: (r["times"], r.get("exit_codes", [])) for r in results}


def instructions(valgrind, tool, path, folder):
    """d88extract's instruction count under callgrind, or None."""
    empty(folder)
    run = subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          tool, path], cwd=folder, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected : ([\d,]+)", run.stderr)
    return int(found.group(1).replace(",", "")) if run.returncode == 0 and found else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=20, help="runs per command and round")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--only", nargs="+", default=None, metavar="NAME")
    parser.add_argument("--no-hostile", action="store_true")
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--no-reader", action="store_true")
    options = parser.parse_args()

    build = os.path.abspath(options.build)
    tool = os.path.join(build, "d88extract")
    info = os.path.join(build, "d88info")
    floor = os.path.join(build, "d88bench_floor")
    if shutil.which("hyperfine") is None:
        sys.exit("run.py: hyperfine not found (Debian: apt-get install hyperfine)")
    cat = shutil.which("cat")
    timeout = shutil.which("timeout")
    work = os.path.join(build, "bench-work")
    files = os.path.join(work, "files")
    json_dir = os.path.join(work, "json")
    empty(work)
    os.makedirs(files)
    os.makedirs(json_dir)

    chosen = [w for w in WORKLOADS
              if (options.only is None or w[0] in options.only)
              and not (options.no_hostile and w[2])]
    if not chosen:
        sys.exit("run.py: no workload chosen")
    subprocess.run([os.path.join(build, "d88bench_workloads"), files] + [w[0] for w in chosen],
                   check=True, stdout=subprocess.DEVNULL)

    notes = []
    # d88info --json comes with the inspector; a binary that rejects it is
    # timed without it. (The hostile files are timed in every mode below.)
    dense = [w[0] for w in chosen if not w[2]]
    with_json = False
    if dense:
        probe = subprocess.run([info, "--json", os.path.join(files, dense[0] + ".d88")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with_json = probe.returncode == 0
        if not with_json:
            notes.append("d88info --json: skipped, this d88info rejects it (exit status %d)"
                         % probe.returncode)

    print("load average before: %s (timings move with the machine's load)" % load())
    rows = []  # (workload, measure, median seconds or count, cat median, target text, met)
    missed = False

    def row(workload, measure, value, cat_median, unit="s"):
        nonlocal missed
        kind, limit = TARGETS.get((workload, measure), (None, None))
        target, met = "report", None
        if kind == "ratio":
            target, met = "<= %.2f x cat" % limit, value / cat_median <= limit
        elif kind == "seconds":
            target, met = "<= %.2f s" % limit, value <= limit
        elif kind == "bound":
            limit = bound(cat_median)
            target, met = "<= 20 x cat + 1 s = %.2f s" % limit, value <= limit
        elif kind == "of-fresh":
            target, met = "<= %.2f x fresh" % limit, value <= limit
        elif kind == "instructions":
            target, met = "<= {:,}".format(limit), value <= limit
        elif kind == "bytes":
            target, met = "<= {:,} bytes".format(limit), value <= limit
        missed = missed or met is False
        rows.append((workload, measure, value, cat_median, target, met, unit))

    valgrind = None if options.no_callgrind else shutil.which("valgrind")
    stopped = set()  # hostile workloads whose d88extract met the time limit
    for name, expected, hostile in chosen:
        path = os.path.join(files, name + ".d88")
        # Disk B's files are the last eight.
        wanted = sorted(ELEVEN if expected == 11 else ELEVEN[3:])
        fresh = os.path.join(work, "fresh")
        empty(fresh)
        times = {}

        def pool(result):
            for measure, (values, codes) in result.items():
                times.setdefault(measure, ([], []))
                times[measure][0].extend(values)
                times[measure][1].extend(codes)

        clean = "find %s -mindepth 1 -delete" % fresh
        if hostile:
            # cat and floor first; d88extract then only under a time limit
            # of twice the bound, a few runs, since a run can take minutes.
            pool(hyperfine(os.path.join(json_dir, name + "-cat.json"), fresh,
                           [("cat", "%s %s" % (cat, path)),
                            ("floor", "%s %s" % (floor, path))],
                           max(3, options.runs // 4), 1, prepare=clean))
            cat_median = statistics.median(times["cat"][0])
            limit = 2 * bound(cat_median)
            pool(hyperfine(os.path.join(json_dir, name + "-tool.json"), fresh,
                           [("d88extract", "%s %.1f %s %s" % (timeout, limit, tool, path))],
                           3, 0, prepare=clean, ignore_failure=True))
            # d88info in each mode, likewise under the time limit.
            pool(hyperfine(os.path.join(json_dir, name + "-info.json"), fresh,
                           [(measure, "%s %.1f %s %s" % (timeout, limit, info,
                                                         " ".join(args + [path])))
                            for measure, args in INFO_MODES],
                           3, 0, prepare=clean, ignore_failure=True))
            for measure, args in INFO_MODES:
                codes = times[measure][1]
                if any(code == 124 for code in codes):
                    notes.append("%s: %s stopped at the time limit of %.1f s in %d of %d runs"
                                 % (name, measure, limit, codes.count(124), len(codes)))
            if (name, "d88info bytes") in TARGETS:
                for measure, args in INFO_MODES:
                    empty(fresh)
                    with open(os.path.join(work, "info.out"), "wb") as sink:
                        subprocess.run([timeout, "%.1f" % limit, info] + args + [path],
                                       cwd=fresh, stdout=sink, stderr=subprocess.DEVNULL)
                    written = os.path.join(fresh, "map.svg") if "--map" in args else sink.name
                    size = os.path.getsize(written) if os.path.exists(written) else 0
                    row(name, measure + " bytes", size, None, unit="bytes")
            codes = times["d88extract"][1]
            if any(code == 124 for code in codes):
                stopped.add(name)
                notes.append("%s: d88extract stopped at the time limit of %.1f s in %d of %d "
                             "runs (the median shown is a lower bound)"
                             % (name, limit, codes.count(124), len(codes)))
        else:
            rerun = os.path.join(work, "rerun")
            other = os.path.join(work, "other")
            template = os.path.join(work, "other-template")
            for folder in (rerun, other, template):
                empty(folder)
            # Eleven files of the right sizes with other bytes: what a
            # different disk set leaves.
            for file_name in ELEVEN:
                size = 24576 if file_name == "GAME" else 1024
                with open(os.path.join(template, file_name), "wb") as f:
                    f.write(bytes((k * 7 + len(file_name)) & 0xFF for k in range(size)))
            restore = "cp -p %s %s" % (" ".join(os.path.join(template, n) for n in ELEVEN), other)
            for round_ in range(options.rounds):
                tag = "%s-%d" % (name, round_)
                fresh_commands = [("cat", "%s %s" % (cat, path)),
                                  ("floor", "%s %s" % (floor, path)),
                                  ("d88info", "%s %s" % (info, path))]
                if with_json:
                    fresh_commands.append(("d88info --json", "%s --json %s" % (info, path)))
                # Last, so that the folder holds its files afterwards.
                fresh_commands.append(("d88extract", "%s %s" % (tool, path)))
                pool(hyperfine(os.path.join(json_dir, tag + "-fresh.json"), fresh,
                               fresh_commands, options.runs, options.warmup, prepare=clean))
                # The re-run folder gets its files from a first run (setup).
                result = hyperfine(os.path.join(json_dir, tag + "-rerun.json"), rerun,
                                   [("cat", "%s %s" % (cat, path)),
                                    ("d88extract re-run", "%s %s" % (tool, path))],
                                   options.runs, options.warmup, setup="%s %s" % (tool, path))
                pool({"cat (re-run)": result["cat"],
                      "d88extract re-run": result["d88extract re-run"]})
                result = hyperfine(os.path.join(json_dir, tag + "-other.json"), other,
                                   [("cat", "%s %s" % (cat, path)),
                                    ("d88extract other files", "%s %s" % (tool, path))],
                                   options.runs, options.warmup, prepare=restore)
                pool({"cat (other)": result["cat"],
                      "d88extract other files": result["d88extract other files"]})
            if sorted(os.listdir(rerun)) != wanted:
                notes.append("%s: the re-run folder holds %s" % (name, os.listdir(rerun)))
        left = sorted(os.listdir(fresh))
        if left != wanted and not hostile:
            notes.append("%s: d88extract left %s in a fresh folder, not the %d files"
                         % (name, left, expected))
        if any(code != 0 for code in times["d88extract"][1]) and not hostile:
            notes.append("%s: d88extract exit statuses %s" % (name, sorted(set(times["d88extract"][1]))))

        median = {measure: statistics.median(values) for measure, (values, _) in times.items()}
        cat_median = median["cat"]
        for measure in ("d88extract", "floor") + tuple(m for m, _ in INFO_MODES):
            if measure in median:
                row(name, measure, median[measure], cat_median)
        if "d88extract re-run" in median:
            row(name, "d88extract re-run", median["d88extract re-run"], median["cat (re-run)"])
            row(name, "re-run / fresh", median["d88extract re-run"] / median["d88extract"],
                None, unit="x")
            row(name, "d88extract other files", median["d88extract other files"],
                median["cat (other)"])
        if valgrind and not hostile:
            count = instructions(valgrind, tool, path, fresh)
            if count is not None:
                row(name, "instructions", count, None, unit="count")
        print("  %s done (load average %s)" % (name, load()), flush=True)

    print()
    print("%-11s %-23s %12s %10s %8s  %-27s %s"
          % ("workload", "measure", "median", "cat", "ratio", "target", ""))
    for workload, measure, value, cat_median, target, met, unit in rows:
        if unit == "s":
            # At the time limit, the median says only "at least".
            at_least = ">" if workload in stopped and measure == "d88extract" else ""
            shown = "%s%.3f ms" % (at_least, value * 1e3)
            cat_shown = "%.3f ms" % (cat_median * 1e3)
            ratio = "%s%.3f" % (at_least, value / cat_median)
        elif unit == "x":
            shown, cat_shown, ratio = "", "", "%.3f" % value
        elif unit == "bytes":
            shown, cat_shown, ratio = "{:,} B".format(value), "", ""
        else:
            shown, cat_shown, ratio = "{:,}".format(value), "", ""
        verdict = "" if met is None else ("met" if met else "MISSED")
        print("%-11s %-23s %12s %10s %8s  %-27s %s"
              % (workload, measure, shown, cat_shown, ratio, target, verdict))
    print()
    print("Medians over %d rounds x %d runs (hostile files: fewer, see the notes); ratio: "
          "median / cat's median in the same hyperfine calls." % (options.rounds, options.runs))
    for note in notes:
        print("note: " + note)
    print("load average after: %s" % load())

    if not options.no_reader:
        reader = os.path.join(build, "d88bench_reader")
        if os.path.exists(reader):
            print("\nReader in-process (Google Benchmark):", flush=True)
            subprocess.run([reader, "--benchmark_out=" + os.path.join(json_dir, "reader.json"),
                            "--benchmark_out_format=json"], check=True)
        else:
            print("\nnote: d88bench_reader not built (Google Benchmark not found: "
                  "Debian libbenchmark-dev)")

    print("\n" + ("Targets missed: see MISSED above." if missed else "All targets met."))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
