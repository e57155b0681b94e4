#!/usr/bin/env python3
"""Runs every benchmark figure and writes BENCHMARKS.md.

    bench/run.py [--runs N] [--types N] [--work DIR] [--out FILE] [--quick]

Figures (medians of N runs; ratios from runs taken side by side):
  1. cold build of kestrix + kestrix-impl + a one-type crate, dev profile,
     empty target directory: wall and CPU seconds, on all cores and on two
     (taskset -c 0,1), beside the same crate with hand-written impls;
  2. expansion at scale: `expand_crate` of `-Z time-passes` (nightly) for a
     crate of N five-variant error enums, derived with kestrix and written
     by hand; the derive's own share is the difference;
  3. the generated code: the whole non-incremental compile of that crate,
     kestrix against hand-written and against kestrix's expansion pasted in
     as source; and an incremental `cargo check` after touching the crate;
  4. the core alone: the Google Benchmark target (derives per second of a
     five-variant enum; time over 10 to 10,000 fields, variants and tokens).

Needs cargo, a nightly toolchain for figures 2 and 3 (skipped otherwise),
CMake, a C++ compiler and Google Benchmark (libbenchmark-dev) for figure 4.
Takes a few minutes; nothing here runs as part of the tests.
"""

import argparse
import datetime
import json
import os
import platform
import re
import resource
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def log(msg):
    print(f"bench: {msg}", file=sys.stderr, flush=True)


def run(cmd, cwd=None, env=None, check=True):
    """Runs a command; returns (wall s, cpu s of it and its children, stdout+stderr)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    p = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if check and p.returncode != 0:
        sys.exit(f"bench: command failed: {' '.join(cmd)}\n{p.stdout}")
    return wall, cpu, p.stdout


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def env_with(**kv):
    e = dict(os.environ)
    e.update({k: str(v) for k, v in kv.items()})
    e.pop("RUSTFLAGS", None)
    return e


def have_nightly():
    r = subprocess.run(["cargo", "+nightly", "--version"], capture_output=True)
    return r.returncode == 0


def have_taskset():
    return shutil.which("taskset") is not None and (os.cpu_count() or 1) >= 2


# --- figure 1: cold build ----------------------------------------------------

def cold_builds(work, crate, runs, pin):
    target = os.path.join(work, "cold-target")
    walls, cpus = [], []
    for _ in range(runs):
        shutil.rmtree(target, ignore_errors=True)
        cmd = ["cargo", "build", "--offline", "-q"]
        if pin:
            cmd = ["taskset", "-c", "0,1"] + cmd
        w, c, _ = run(cmd, cwd=os.path.join(work, crate),
                      env=env_with(CARGO_TARGET_DIR=target, CARGO_INCREMENTAL=0))
        walls.append(w)
        cpus.append(c)
    shutil.rmtree(target, ignore_errors=True)
    return median(walls), median(cpus)


# --- figures 2 and 3: the crate of many enums --------------------------------

PASS_RE = re.compile(r"time:\s+([0-9.]+);.*\t(\S+)$")


def time_passes(work, crate, target):
    """One non-incremental full compile of the crate alone (its dependencies
    already built); returns {pass: seconds}."""
    d = os.path.join(work, crate)
    os.utime(os.path.join(d, "src", "lib.rs"))
    _, _, out = run(["cargo", "+nightly", "rustc", "--offline", "-q", "--", "-Z", "time-passes"],
                    cwd=d, env=env_with(CARGO_TARGET_DIR=target, CARGO_INCREMENTAL=0))
    passes = {}
    for line in out.splitlines():
        m = PASS_RE.search(line)
        if m:
            passes[m.group(2)] = float(m.group(1))
    return passes


def incremental_check(work, crate, target):
    d = os.path.join(work, crate)
    os.utime(os.path.join(d, "src", "lib.rs"))
    w, _, _ = run(["cargo", "check", "--offline", "-q"], cwd=d,
                  env=env_with(CARGO_TARGET_DIR=target, CARGO_INCREMENTAL=1))
    return w


def many_types(work, flavours, runs, nightly):
    target = os.path.join(work, "many-target")
    check_target = os.path.join(work, "check-target")
    res = {f: {"expand": [], "total": [], "check": []} for f in flavours}
    for f in flavours:
        d = os.path.join(work, f)
        if nightly:
            run(["cargo", "+nightly", "build", "--offline", "-q"], cwd=d,
                env=env_with(CARGO_TARGET_DIR=target, CARGO_INCREMENTAL=0))
        run(["cargo", "check", "--offline", "-q"], cwd=d,
            env=env_with(CARGO_TARGET_DIR=check_target, CARGO_INCREMENTAL=1))
    # Flavours in turn within each round, so that a drift of the machine's
    # speed touches them alike.
    for i in range(runs):
        log(f"many types: round {i + 1} of {runs}")
        for f in flavours:
            if nightly:
                p = time_passes(work, f, target)
                res[f]["expand"].append(p.get("expand_crate", float("nan")))
                res[f]["total"].append(p.get("total", float("nan")))
            res[f]["check"].append(incremental_check(work, f, check_target))
    return res


# --- figure 4: the core alone ------------------------------------------------

def core_bench(build):
    exe = os.path.join(build, "bench", "kestrix_bench")
    _, _, out = run([exe, "--benchmark_format=json", "--benchmark_min_time=0.5"])
    data = json.loads(out[out.index("{"):])
    rows = {}
    for b in data["benchmarks"]:
        rows[b["name"]] = b
    return rows


# --- the report ----------------------------------------------------------------

def machine():
    cpu = platform.processor() or "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(f.readline().split()[1])
            mem = f"{kb / 1024 / 1024:.0f} GiB"
    except (OSError, ValueError, IndexError):
        pass

    def version(cmd):
        r = subprocess.run(cmd, capture_output=True, text=True)
        return r.stdout.splitlines()[0] if r.returncode == 0 and r.stdout else "n/a"
    cxx = os.environ.get("CXX", "c++")
    return [
        f"- CPU: {cpu}, {os.cpu_count()} cores; memory {mem}",
        f"- OS: {platform.system()} {platform.release()}",
        f"- rustc: {version(['rustc', '--version'])}; nightly: {version(['rustc', '+nightly', '--version'])}",
        f"- C++: {version([cxx, '--version'])}",
    ]


def fmt(x, digits=2):
    return "n/a" if x != x else f"{x:.{digits}f}"


def ratio(a, b):
    return a / b if b else float("nan")


def ok(value, limit, below=True):
    if value != value:
        return "n/a"
    return "met" if (value <= limit if below else value >= limit) else "not met"


def write_report(path, args, cold, many, core):
    lines = ["# Benchmarks", "",
             "Written by `bench/run.py`; figures are medians of "
             f"{args.runs} runs; the flavours run in turn within each round, and a "
             "ratio is one of medians from the same rounds.", "",
             f"Date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC", ""]
    lines += ["## Machine", ""] + machine() + [""]

    lines += ["## 1. Cold build, one-type crate", "",
              "`cargo build` (dev profile) of a crate with one five-variant enum, "
              "empty target directory: `kestrix` + `kestrix-impl` (with its C++ core) + the crate.", "",
              "| crate | cores | wall s | CPU s | target |", "| --- | --- | --- | --- | --- |"]
    for name, cores, (w, c) in cold:
        target = ""
        if name == "kestrix" and cores == "all":
            target = (f"wall ≤ 0.75 s: {ok(w, 0.75)}; CPU ≤ 1.5 s: {ok(c, 1.5)}")
        lines.append(f"| {name} | {cores} | {fmt(w)} | {fmt(c)} | {target} |")
    lines.append("")

    if many:
        n = args.types
        k, h = many.get("kestrix"), many.get("hand")
        e = many.get("expanded")
        lines += [f"## 2. Expansion at scale, {n} enums of five variants", ""]
        if k and k["expand"]:
            ke, he = median(k["expand"]), median(h["expand"])
            share = ke - he
            lines += ["`expand_crate` of `-Z time-passes` (nightly), non-incremental dev build.", "",
                      "| flavour | expand_crate s |", "| --- | --- |",
                      f"| kestrix | {fmt(ke, 3)} |", f"| hand-written | {fmt(he, 3)} |"]
            if e and e["expand"]:
                lines.append(f"| expansion pasted in | {fmt(median(e['expand']), 3)} |")
            lines += ["",
                      f"The derive's own share (kestrix minus hand-written): {fmt(share, 3)} s, "
                      f"{fmt(share / n * 1e6, 0)} µs per derived type "
                      f"(target ≤ 0.2 s for 2,000 types, 100 µs each: {ok(share / n, 100e-6)}).", ""]
            kt, ht = median(k["total"]), median(h["total"])
            lines += [f"## 3. The generated code, {n} enums", "",
                      "Whole non-incremental compile of the crate (`total` of `-Z time-passes`).", "",
                      "| flavour | total s | ratio |", "| --- | --- | --- |",
                      f"| kestrix | {fmt(kt)} | |",
                      f"| hand-written | {fmt(ht)} | kestrix / hand: {fmt(ratio(kt, ht))} "
                      f"(target ≤ 1.3: {ok(ratio(kt, ht), 1.3)}) |"]
            if e and e["total"]:
                et = median(e["total"])
                lines.append(f"| expansion pasted in | {fmt(et)} | kestrix / pasted: "
                             f"{fmt(ratio(kt, et), 3)} (target ≤ 1.02: {ok(ratio(kt, et), 1.02)}) |")
            lines.append("")
        else:
            lines += ["No nightly toolchain: `-Z time-passes` figures skipped.", ""]
        lines += ["Incremental `cargo check` after touching the crate:", "",
                  "| flavour | wall s | ratio to hand-written |", "| --- | --- | --- |"]
        hc = median(h["check"])
        for f, label in (("kestrix", "kestrix"), ("hand", "hand-written"),
                         ("expanded", "expansion pasted in")):
            if f in many:
                c = median(many[f]["check"])
                lines.append(f"| {label} | {fmt(c)} | {fmt(ratio(c, hc))} |")
        lines.append("")

    if core:
        five = core.get("BM_FiveVariantEnum")
        lines += ["## 4. The core alone (Google Benchmark)", "",
                  "Through the C interface, input records prepared once; "
                  "the CMake Release build.", ""]
        if five:
            rate = five.get("items_per_second", float("nan"))
            lines += [f"Five-variant enum: {rate:,.0f} derives per second on one thread, "
                      f"{five['real_time'] / 1000:.1f} µs each "
                      f"(target ≥ 100,000/s: {ok(rate, 100000, below=False)}).", ""]
        lines += ["| case | n = 10 | 100 | 1,000 | 10,000 | fit |", "| --- | --- | --- | --- | --- | --- |"]
        for case in ("Fields", "Variants", "Tokens"):
            cells = []
            for n in (10, 100, 1000, 10000):
                b = core.get(f"BM_{case}/{n}")
                cells.append(f"{b['real_time'] / 1000:,.1f} µs" if b else "n/a")
            big = core.get(f"BM_{case}_BigO")
            fit = f"{big.get('big_o', '?')}" if big else "n/a"
            lines.append(f"| {case.lower()} | " + " | ".join(cells) + f" | {fit} |")
        lines.append("")
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--types", type=int, default=2000)
    ap.add_argument("--work", default=os.path.join(ROOT, "target", "bench"))
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "bench"),
                    help="CMake build directory for kestrix-expand and the core benchmark")
    ap.add_argument("--out", default=os.path.join(ROOT, "BENCHMARKS.md"))
    ap.add_argument("--quick", action="store_true", help="one run, 200 types")
    args = ap.parse_args()
    if args.quick:
        args.runs, args.types = 1, 200

    log("building kestrix-expand and the core benchmark")
    gen = ["-G", "Ninja"] if shutil.which("ninja") else []
    if os.path.exists(os.path.join(args.build, "CMakeCache.txt")):
        gen = []
    run(["cmake", "-S", ROOT, "-B", args.build, *gen, "-DCMAKE_BUILD_TYPE=Release",
         "-DKESTRIX_TESTS=OFF", "-DKESTRIX_BENCH=ON"])
    run(["cmake", "--build", args.build, "-j", str(os.cpu_count() or 4)])

    log(f"generating the crates ({args.types} types) in {args.work}")
    run([sys.executable, os.path.join(ROOT, "bench", "gen.py"), args.work,
         "--types", str(args.types), "--expand", os.path.join(args.build, "kestrix-expand")])

    cold = []
    log("cold builds")
    cold.append(("kestrix", "all", cold_builds(args.work, "one", args.runs, False)))
    if have_taskset():
        cold.append(("kestrix", "2 (taskset -c 0,1)", cold_builds(args.work, "one", args.runs, True)))
    cold.append(("hand-written", "all", cold_builds(args.work, "one-hand", args.runs, False)))

    nightly = have_nightly()
    if not nightly:
        log("no nightly toolchain: skipping -Z time-passes")
    many = many_types(args.work, ["kestrix", "hand", "expanded"], args.runs, nightly)

    log("core benchmark")
    core = core_bench(args.build)

    write_report(args.out, args, cold, many, core)
    log(f"wrote {args.out}")


if __name__ == "__main__":
    main()
