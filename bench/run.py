#!/usr/bin/env python3
"""Benchmark of d88extract, d88info and d88fs against cat, with hyperfine.

Usage: bench/run.py BUILD_DIR [--runs N] [--rounds N] [--warmup N]
                    [--only NAME ...] [--no-hostile] [--no-callgrind] [--no-reader]
                    [--no-d88fs] [--realdisks DIR]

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

The d88fs part (`--only d88fs` runs it alone; `--only NAME` picks single
workloads of either part, `realdisks` the real disks): `d88fs ls` and
`ls --json` of the 64 file-system images and of every real disk in
--realdisks (default: ../shared/realdisks beside the source tree) beside
cat of the file; `d88fs get` of the full 2HD FAT12 disk into an emptied
folder beside cat of the files it wrote; and on every damaged disk `ls`,
`ls --json` and `get`, each held to the bound under a time limit of twice
it, with the bytes each writes.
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

# The d88fs part: each workload with what is timed on it. "list": ls and
# ls --json, held to 2 x cat; "get": the same, and get held to 3 x cat of
# the bytes it writes; "damaged": ls, ls --json and get, each held to the
# bound.
FS_WORKLOADS = [
    ("fs64", "list"),
    ("fat12-full", "get"),
    ("fat12-loop", "damaged"),
    ("fat12-crossed", "damaged"),
    ("fat12-leaves", "damaged"),
    ("fat12-self", "damaged"),
    ("fat12-10000", "damaged"),
    ("fat12-10000-same", "damaged"),
    ("fat12-shared", "damaged"),
    ("fat12-deep", "damaged"),
    ("hu-many", "damaged"),
    ("hu-self", "damaged"),
    ("n88-loop", "damaged"),
    ("n88-leaves", "damaged"),
    ("fbasic-crossed", "damaged"),
]
FS_MODES = [
    ("d88fs ls", ["ls"]),
    ("d88fs ls --json", ["ls", "--json"]),
]
REAL_SUFFIXES = (".d88", ".d77", ".88d", ".d68", ".d98")
for _name, _kind in FS_WORKLOADS:
    if _kind in ("list", "get"):
        TARGETS[(_name, "d88fs ls")] = ("ratio", 2.0)
    if _kind == "get":
        TARGETS[(_name, "d88fs get")] = ("ratio", 3.0)
    if _kind == "damaged":
        for _measure in ("d88fs ls", "d88fs ls --json", "d88fs get"):
            TARGETS[(_name, _measure)] = ("bound", None)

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


def instructions(valgrind, command, folder):
    """The instruction count of a command under callgrind, or None."""
    empty(folder)
    run = subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null"]
                         + command, cwd=folder, stdout=subprocess.DEVNULL,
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
    parser.add_argument("--no-d88fs", action="store_true")
    parser.add_argument("--realdisks", default=os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "..", "shared",
        "realdisks"))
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

    def wanted(name, *groups):
        return options.only is None or name in options.only or any(
            group in options.only for group in groups)

    chosen = [w for w in WORKLOADS
              if wanted(w[0]) and not (options.no_hostile and w[2])]
    fs_chosen = [] if options.no_d88fs else [
        w for w in FS_WORKLOADS
        if wanted(w[0], "d88fs") and not (options.no_hostile and w[1] == "damaged")]
    real = []
    if not options.no_d88fs and wanted("realdisks", "d88fs"):
        if os.path.isdir(options.realdisks):
            real = sorted(os.path.join(options.realdisks, f) for f in os.listdir(options.realdisks)
                          if f.lower().endswith(REAL_SUFFIXES))
    if not chosen and not fs_chosen and not real:
        sys.exit("run.py: no workload chosen")
    names = [w[0] for w in chosen] + [w[0] for w in fs_chosen]
    if names:
        subprocess.run([os.path.join(build, "d88bench_workloads"), files] + names,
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
    stopped = set()  # (workload, measure) that met the time limit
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
                stopped.add((name, "d88extract"))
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
            count = instructions(valgrind, [tool, path], fresh)
            if count is not None:
                row(name, "instructions", count, None, unit="count")
        print("  %s done (load average %s)" % (name, load()), flush=True)

    # The d88fs part.
    d88fs = os.path.join(build, "d88fs")
    if (fs_chosen or real) and not os.path.exists(d88fs):
        notes.append("d88fs: not built, its part skipped")
        fs_chosen, real = [], []
    fs_list = [(name, os.path.join(files, name + ".d88"), kind) for name, kind in fs_chosen]
    fs_list += [("real:" + os.path.basename(path), path, "list") for path in real]
    for path in real:
        TARGETS[("real:" + os.path.basename(path), "d88fs ls")] = ("ratio", 2.0)
    out = os.path.join(work, "out")
    for name, path, kind in fs_list:
        fresh = os.path.join(work, "fresh")
        empty(fresh)
        times = {}

        def pool(result):
            for measure, (values, codes) in result.items():
                times.setdefault(measure, ([], []))
                times[measure][0].extend(values)
                times[measure][1].extend(codes)

        ls_commands = [(measure, " ".join([d88fs] + args + [path])) for measure, args in FS_MODES]
        get_command = "%s get -C %s %s" % (d88fs, out, path)
        clean = "find %s -mindepth 1 -delete" % out
        empty(out)
        tag = re.sub(r"[^A-Za-z0-9_.-]", "_", name)
        if kind == "damaged":
            pool(hyperfine(os.path.join(json_dir, tag + "-cat.json"), fresh,
                           [("cat", "%s %s" % (cat, path))], max(3, options.runs // 4), 1))
            cat_median = statistics.median(times["cat"][0])
            limit = 2 * bound(cat_median)
            limited = [(measure, "%s %.1f %s" % (timeout, limit, command))
                       for measure, command in ls_commands + [("d88fs get", get_command)]]
            pool(hyperfine(os.path.join(json_dir, tag + "-fs.json"), fresh, limited, 3, 0,
                           prepare=clean, ignore_failure=True))
            for measure, _ in limited:
                codes = times[measure][1]
                if any(code == 124 for code in codes):
                    stopped.add((name, measure))
                    notes.append("%s: %s stopped at the time limit of %.1f s in %d of %d runs "
                                 "(the median shown is a lower bound)"
                                 % (name, measure, limit, codes.count(124), len(codes)))
                other = sorted(set(code for code in codes if code not in (0, 2, 124)))
                if other:
                    notes.append("%s: %s exit statuses %s" % (name, measure, other))
        else:
            for round_ in range(options.rounds):
                pool(hyperfine(os.path.join(json_dir, "%s-%d-ls.json" % (tag, round_)), fresh,
                               [("cat", "%s %s" % (cat, path))] + ls_commands,
                               options.runs, options.warmup))
            for measure, _ in ls_commands:
                if any(code != 0 for code in times[measure][1]):
                    notes.append("%s: %s exit statuses %s"
                                 % (name, measure, sorted(set(times[measure][1]))))
        if kind == "get":
            # cat of the files get writes: a copy of them, named in one command.
            empty(out)
            first = subprocess.run([d88fs, "get", "-C", out, path], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            if first.returncode != 0:
                notes.append("%s: d88fs get exit status %d" % (name, first.returncode))
            written_dir = os.path.join(work, "written")
            shutil.rmtree(written_dir, ignore_errors=True)
            shutil.copytree(out, written_dir)
            written = sorted(os.path.join(top, f) for top, _, names in os.walk(written_dir)
                             for f in names)
            size = sum(os.path.getsize(f) for f in written)
            notes.append("%s: d88fs get writes %d files, %s bytes"
                         % (name, len(written), "{:,}".format(size)))
            # And one file of the same size, reported beside it.
            same_size = os.path.join(work, "same-size")
            with open(same_size, "wb") as f:
                f.write(bytes(k & 0xFF for k in range(size)))
            for round_ in range(options.rounds):
                result = hyperfine(os.path.join(json_dir, "%s-%d-get.json" % (tag, round_)),
                                   fresh, [("cat written", " ".join([cat] + written)),
                                           ("cat same size", "%s %s" % (cat, same_size)),
                                           ("d88fs get", get_command)],
                                   options.runs, options.warmup, prepare=clean)
                pool(result)
            if any(code != 0 for code in times["d88fs get"][1]):
                notes.append("%s: d88fs get exit statuses %s"
                             % (name, sorted(set(times["d88fs get"][1]))))

        median = {measure: statistics.median(values) for measure, (values, _) in times.items()}
        for measure, _ in FS_MODES:
            row(name, measure, median[measure], median["cat"])
        if "cat written" in median:
            row(name, "cat written", median["cat written"], median["cat"])
            row(name, "d88fs get", median["d88fs get"], median["cat written"])
            row(name, "get / cat same size", median["d88fs get"] / median["cat same size"],
                None, unit="x")
        elif "d88fs get" in median:
            row(name, "d88fs get", median["d88fs get"], median["cat"])
        if kind == "damaged":
            # What each writes: standard output of ls, the files of get.
            limit = 2 * bound(median["cat"])
            for measure, args in FS_MODES:
                with open(os.path.join(work, "fs.out"), "wb") as sink:
                    subprocess.run([timeout, "%.1f" % limit, d88fs] + args + [path], cwd=fresh,
                                   stdout=sink, stderr=subprocess.DEVNULL)
                row(name, measure + " bytes", os.path.getsize(sink.name), None, unit="bytes")
            empty(out)
            subprocess.run([timeout, "%.1f" % limit, d88fs, "get", "-C", out, path], cwd=fresh,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            count = size = 0
            for top, _, names in os.walk(out):
                for f in names:
                    count += 1
                    size += os.path.getsize(os.path.join(top, f))
            row(name, "d88fs get files", count, None, unit="count")
            row(name, "d88fs get bytes", size, None, unit="bytes")
        if valgrind and kind != "damaged":
            count = instructions(valgrind, [d88fs, "ls", path], fresh)
            if count is not None:
                row(name, "d88fs ls instructions", count, None, unit="count")
            if kind == "get":
                empty(out)
                count = instructions(valgrind, [d88fs, "get", "-C", out, path], fresh)
                if count is not None:
                    row(name, "d88fs get instructions", count, None, unit="count")
        print("  %s done (load average %s)" % (name, load()), flush=True)

    width = max([11] + [len(r[0]) for r in rows])
    print()
    print("%-*s %-23s %12s %10s %8s  %-27s %s"
          % (width, "workload", "measure", "median", "cat", "ratio", "target", ""))
    for workload, measure, value, cat_median, target, met, unit in rows:
        if unit == "s":
            # At the time limit, the median says only "at least".
            at_least = ">" if (workload, measure) in stopped else ""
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
        print("%-*s %-23s %12s %10s %8s  %-27s %s"
              % (width, workload, measure, shown, cat_shown, ratio, target, verdict))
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
