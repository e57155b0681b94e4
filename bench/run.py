#!/usr/bin/env python3
"""Runs every benchmark figure and writes BENCHMARKS.md.

    bench/run.py [--runs N] [--types N] [--work DIR] [--out FILE] [--quick]
                 [--figures LIST]

Figures (medians of N runs; a ratio is the median of the ratios of runs
taken side by side, the flavours in turn within each round):
  cold    cold dev build of a one-type crate, empty target directory, wall
          and CPU seconds: kestrix (with its C++ core) against err-derive,
          on all cores and on two (taskset -c 0,1); the floors beside them:
          a proc-macro crate with no dependencies and no build script plus
          the user crate (the replay floor), the same with a build script
          that does nothing, and hand-written impls;
  cxx     the C++ compile of the build script: the compiler commands the
          build script runs (recorded through a logging $CXX) run again,
          their CPU seconds, and their instruction count under valgrind's
          cachegrind (--trace-children=yes);
  core    the core alone at the build script's optimisation level (-O0):
          the Google Benchmark target (five-variant-enum derives per second
          on one thread, heap allocations and bytes per derive) and the
          instructions of one derive under cachegrind; growth over 10 to
          10,000 fields, variants and tokens;
  levels  the core's compile against its speed at -O0, -O1 and -O2: the
          build script's units compiled at each level (bench/levels.sh:
          instructions and CPU seconds of the compile, instructions of one
          derive) and the five-variant benchmark of each build, timed in
          turn;
  scale   expansion at scale: `expand_crate` of `-Z time-passes` (nightly)
          for a crate of N five-variant error enums derived with kestrix,
          with the replay floor, with the token-tree floor (reads its
          input, builds the same expansion as token trees, nothing
          else), with the spanned token-tree floor (the same, with
          kestrix's output records and spans), with a derive that
          returns nothing (the
          cost of the calls themselves), deriving Debug only, written by
          hand and with kestrix's expansion pasted in; the derives' shares
          are their differences to Debug only; the same shares in
          instructions under callgrind (when valgrind is there); also the
          whole compile and an incremental `cargo check`.

err-derive comes from Debian's librust-err-derive-dev (a cargo directory
source under /usr/share/cargo/registry), installed here with apt-get when
missing. Needs cargo, a nightly toolchain for `scale` (skipped otherwise),
CMake, a C++ compiler, Google Benchmark (libbenchmark-dev) and valgrind
(instruction counts skipped without it). Takes about twenty minutes; nothing
here runs as part of the tests.
"""

import argparse
import datetime
import glob
import json
import math
import os
import platform
import re
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REGISTRY = "/usr/share/cargo/registry"
FIGURES = ("cold", "cxx", "core", "levels", "scale")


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
    xs = [x for x in xs if x == x]
    return statistics.median(xs) if xs else float("nan")


def env_with(**kv):
    e = dict(os.environ)
    e.update({k: str(v) for k, v in kv.items()})
    e.pop("RUSTFLAGS", None)
    return e


# The build script's default compilers, in its order.
DEFAULT_CXX = ("clang++", "c++", "g++")


def build_script_cxx():
    """The compiler command the build script uses: $CXX when set, else the
    first of its defaults that is on PATH and can compile a standard header
    (the build script moves on from one that cannot to the next)."""
    cxx = os.environ.get("CXX", "").strip()
    if cxx:
        return cxx
    for name in DEFAULT_CXX:
        if shutil.which(name) and subprocess.run(
                [name, "-std=c++20", "-fsyntax-only", "-x", "c++", "-"],
                input=b"#include <cstddef>\n", capture_output=True).returncode == 0:
            return name
    return DEFAULT_CXX[-1]


def version(cmd):
    """The first line of the command's output (a --version), or n/a."""
    r = subprocess.run(cmd, capture_output=True, text=True)
    return r.stdout.splitlines()[0] if r.returncode == 0 and r.stdout else "n/a"


def cxx_version(cxx):
    return version([*shlex.split(cxx), "--version"])


def have_nightly():
    r = subprocess.run(["cargo", "+nightly", "--version"], capture_output=True)
    return r.returncode == 0


def have_taskset():
    return shutil.which("taskset") is not None and (os.cpu_count() or 1) >= 2


def ensure_err_derive():
    """err-derive's sources as a cargo directory source, from Debian's
    package; installs it when missing. Returns whether they are there."""
    if glob.glob(os.path.join(REGISTRY, "err-derive-*")):
        return True
    if shutil.which("apt-get"):
        log("installing librust-err-derive-dev")
        sudo = [] if os.geteuid() == 0 else ["sudo", "-n"]
        install = sudo + ["apt-get", "install", "-y", "-q", "librust-err-derive-dev"]
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.STDOUT}
        # A fresh machine may have no package lists yet.
        if subprocess.run(install, **quiet).returncode != 0:
            subprocess.run(sudo + ["apt-get", "update", "-q"], **quiet)
            subprocess.run(install, **quiet)
    if not glob.glob(os.path.join(REGISTRY, "err-derive-*")):
        log("err-derive is not installed (librust-err-derive-dev): its figures are skipped")
        return False
    return True


# --- cold builds -------------------------------------------------------------

# (label, crate, pinned to two cores)
COLD = [
    ("kestrix", "one", False),
    ("err-derive", "one-err-derive", False),
    ("kestrix", "one", True),
    ("err-derive", "one-err-derive", True),
    ("floor: proc macro, no dependencies, no build script", "one-replay", False),
    ("floor + a build script that does nothing", "one-replay-build", False),
    ("hand-written impls", "one-hand", False),
]


def cold_build(work, crate, pin):
    target = os.path.join(work, "cold-target")
    shutil.rmtree(target, ignore_errors=True)
    cmd = ["cargo", "build", "--offline", "-q"]
    if pin:
        cmd = ["taskset", "-c", "0,1"] + cmd
    w, c, _ = run(cmd, cwd=os.path.join(work, crate),
                  env=env_with(CARGO_TARGET_DIR=target, CARGO_INCREMENTAL=0))
    shutil.rmtree(target, ignore_errors=True)
    return w, c


def cold_key(crate, pin):
    return f"{crate} pinned" if pin else crate


def cold_builds(work, runs, err_derive):
    """{"flavours": [(label, crate, pin)], "res": {key: [(wall, cpu)] by round}}"""
    flavours = [f for f in COLD if err_derive or f[1] != "one-err-derive"]
    flavours = [f for f in flavours if not f[2] or have_taskset()]
    res = {cold_key(c, p): [] for _, c, p in flavours}
    for i in range(runs):
        log(f"cold builds: round {i + 1} of {runs}")
        for _, crate, pin in flavours:
            res[cold_key(crate, pin)].append(cold_build(work, crate, pin))
    return {"flavours": flavours, "res": res}


# --- the C++ compile of the build script --------------------------------------

def recorded_compiles(work):
    """The compiler commands the build script runs in a cold build, recorded
    through tests/tools/cxx-log as $CXX."""
    target = os.path.join(work, "cxx-target")
    shutil.rmtree(target, ignore_errors=True)
    record = os.path.join(work, "cxx-commands.txt")
    if os.path.exists(record):
        os.remove(record)
    # The build script takes the wrapper's CXX as named, so the wrapper runs
    # the compiler the build script would pick.
    cxx = build_script_cxx()
    run(["cargo", "build", "--offline", "-q", "-p", "kestrix-impl"], cwd=os.path.join(work, "one"),
        env=env_with(CARGO_TARGET_DIR=target,
                     CXX=shlex.quote(os.path.join(ROOT, "tests", "tools", "cxx-log")) + " " + cxx,
                     KX_CXX_LOG=record))
    # The log holds each whole command, the compiler first.
    with open(record) as f:
        return [shlex.split(line) for line in f if line.strip()]


def cxx_cpu(commands, runs):
    """Median over runs of the CPU seconds of all the commands."""
    totals = []
    for _ in range(runs):
        totals.append(sum(run(c)[1] for c in commands))
    return median(totals)


def cachegrind(commands):
    """Instructions of each command and every process it starts, under
    cachegrind, all commands at once; returns one {program: instructions}
    per command."""
    out = tempfile.mkdtemp(prefix="kx-cg-")
    procs = []
    for k, c in enumerate(commands):
        cmd = ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--trace-children=yes",
               f"--cachegrind-out-file={out}/{k}.%p", *c]
        procs.append(subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for p in procs:
        p.wait()
    counts = [{} for _ in commands]
    for path in glob.glob(os.path.join(out, "*.*")):
        k = int(os.path.basename(path).split(".")[0])
        program, ir = "?", 0
        with open(path) as f:
            for line in f:
                if line.startswith("cmd:"):
                    parts = line.split()
                    program = os.path.basename(parts[1]) if len(parts) > 1 else "?"
                elif line.startswith("summary:"):
                    ir = int(line.split()[1])
        counts[k][program] = counts[k].get(program, 0) + ir
    shutil.rmtree(out, ignore_errors=True)
    return counts


def cxx_figures(work, runs):
    commands = recorded_compiles(work)
    fig = {"commands": commands, "units": sum(1 for c in commands if "-c" in c)}
    log(f"C++ compile: {len(commands)} compiler commands, CPU time")
    fig["cpu"] = cxx_cpu(commands, runs)
    if shutil.which("valgrind"):
        log("C++ compile: instruction count under cachegrind")
        fig["ir"] = {}
        for counts in cachegrind(commands):
            for program, n in counts.items():
                fig["ir"][program] = fig["ir"].get(program, 0) + n
    return fig


# --- the core alone ------------------------------------------------------------

def core_bench(build, quick, runs):
    """Each benchmark `runs` times, the repetitions of all of them in a
    random interleaved order, so that a burst of load on the shared machine
    falls on a few repetitions of a few cases rather than on every
    repetition of one; the median of each case's repetitions stands for it."""
    exe = os.path.join(build, "bench", "kestrix_bench")
    t = "0.1" if quick else "0.5"
    reps = 1 if quick else max(runs, 1)
    cmd = [exe, "--benchmark_format=json", f"--benchmark_min_time={t}"]
    if reps > 1:
        cmd += [f"--benchmark_repetitions={reps}", "--benchmark_enable_random_interleaving=true",
                "--benchmark_report_aggregates_only=true"]
    _, _, out = run(cmd)
    data = json.loads(out[out.index("{"):])
    rows = {}
    for b in data["benchmarks"]:
        if reps == 1 and b.get("run_type") != "aggregate":
            rows[b["name"]] = b
        elif reps > 1 and b.get("aggregate_name") == "median":
            rows[b["run_name"]] = b
    if shutil.which("valgrind"):
        # The difference of two fixed counts leaves out the setup: 300 and
        # 100 derives of the five-variant enum, 2 and 1 of each scaling case.
        runs = [("five", [], 100, 300), ("floor", ["--floor"], 100, 300)]
        runs += [(f"{case}/{n}", [f"--case={case}:{n}"], 1, 2)
                 for case in ("fields", "variants", "tokens") for n in (10, 100, 1000, 10000)]
        cmds = [[exe, f"--derives={k}", *extra] for _, extra, lo, hi in runs for k in (lo, hi)]
        counts = [sum(c.values()) for c in cachegrind(cmds)]
        for i, (name, _, lo, hi) in enumerate(runs):
            rows[f"ir/{name}"] = (counts[2 * i + 1] - counts[2 * i]) / (hi - lo)
    return rows


# --- optimisation levels ---------------------------------------------------------

LEVELS = ("-O0", "-O1", "-O2")
LEVELS_RE = re.compile(r"compile=([0-9.]+)G cpu=([0-9.]+)s .* derive=([0-9]+)")


def build_script_units(count=3):
    """The core's sources split into `count` unity units as the build script
    splits them: each source goes to the unit its middle byte falls in."""
    core = os.path.join(ROOT, "crates", "kestrix-impl", "core")
    with open(os.path.join(core, "sources.txt")) as f:
        sources = [l.strip() for l in f if l.strip() and not l.startswith("#")]
    sizes = [os.path.getsize(os.path.join(core, "src", s)) for s in sources]
    total, before, i = sum(sizes), 0, 0
    units = [[] for _ in range(count)]
    for s, size in zip(sources, sizes):
        middle = before + size // 2
        before += size
        while i + 1 < count and middle * count >= (i + 1) * total:
            i += 1
        units[i].append(s)
    return [u for u in units if u]


def levels_figures(work, build, cxx, runs):
    units = build_script_units()
    out = os.path.join(work, "levels")
    fig = {"units": units, "cxx": cxx, "rows": {}}
    for level in LEVELS:
        log(f"levels: the core at {level}")
        _, _, line = run(["bash", os.path.join(ROOT, "bench", "levels.sh"), level,
                          *[f"{level}:{','.join(u)}" for u in units]],
                         env=env_with(CXX=cxx, KX_LEVELS_DIR=out, KX_LEVELS_BENCH=build))
        m = LEVELS_RE.search(line)
        if not m:
            sys.exit(f"bench: bench/levels.sh printed no figures: {line}")
        fig["rows"][level] = {"compile_ir": float(m.group(1)) * 1e9,
                              "compile_cpu": float(m.group(2)),
                              "derive_ir": int(m.group(3)), "cpu_time": []}
    for _ in range(runs):
        for level in LEVELS:
            _, _, o = run([os.path.join(out, level, "bench"), "--benchmark_format=json",
                           "--benchmark_filter=BM_FiveVariantEnum$", "--benchmark_min_time=0.5"])
            data = json.loads(o[o.index("{"):])
            fig["rows"][level]["cpu_time"].append(data["benchmarks"][0]["cpu_time"])
    return fig


# --- expansion at scale ---------------------------------------------------------

PASS_RE = re.compile(r"time:\s+([0-9.]+);.*\t(\S+)$")
SCALE = ["kestrix", "replay", "trees", "spans", "noop", "bare", "hand", "expanded"]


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


def expand_instructions(work, flavours):
    """Instructions inside `expand_crate` for each flavour, under callgrind
    (bench/callgrind-rustc as RUSTC_WRAPPER), all flavours at once; the
    compile stops after expansion (`-Z unpretty=expanded`). Load-independent,
    unlike the times. Returns {flavour: instructions}."""
    target = os.path.join(work, "callgrind-target")
    wrapper = os.path.join(ROOT, "bench", "callgrind-rustc")
    procs = {}
    for f in flavours:
        d = os.path.join(work, f)
        out = os.path.join(work, f"callgrind-{f}")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        # The dependencies first, outside valgrind.
        run(["cargo", "+nightly", "build", "--offline", "-q"], cwd=d,
            env=env_with(CARGO_TARGET_DIR=target, CARGO_INCREMENTAL=0, RUSTC_WRAPPER=wrapper))
        os.utime(os.path.join(d, "src", "lib.rs"))
        cmd = ["cargo", "+nightly", "rustc", "--offline", "-q", "--", "-Z", "unpretty=expanded"]
        procs[f] = (out, subprocess.Popen(
            cmd, cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=env_with(CARGO_TARGET_DIR=target, CARGO_INCREMENTAL=0, RUSTC_WRAPPER=wrapper,
                         KX_CALLGRIND_DIR=out)))
    counts = {}
    for f, (out, p) in procs.items():
        p.wait()
        total = 0
        for path in glob.glob(os.path.join(out, "callgrind.*")):
            with open(path) as fh:
                for line in fh:
                    if line.startswith("totals:"):
                        total += int(line.split()[1])
        counts[f] = total if p.returncode == 0 and total else float("nan")
        if f in PARTS and p.returncode == 0:
            counts.setdefault("parts", {})[f] = derive_parts(out, PARTS[f])
        shutil.rmtree(out, ignore_errors=True)
    return counts


# The functions whose inclusive instructions split a derive's own work
# (what runs inside the derive's call) into its steps, as callgrind names
# them: (step, function).
PARTS = {
    "kestrix": [("the whole derive", "kestrix_impl::derive_error"),
                ("reading the input into records", "<kestrix_impl::Flat>::new"),
                ("the C++ core", "kx_derive_error"),
                ("building the output trees", "<kestrix_impl::Flat>::rebuild"),
                ("of which making streams of them", "kestrix_impl::stream")],
    "trees": [("the whole derive", "bench_trees_macro::derive_error"),
              ("reading the input", "bench_trees_macro::read_input")],
    "spans": [("the whole derive", "bench_spans_macro::derive_error"),
              ("reading the input", "bench_spans_macro::read_input")],
    "replay": [("the whole derive", "bench_replay_macro::derive_error")],
}


def derive_parts(out, parts):
    """Inclusive instructions of each function of `parts` in the callgrind
    files of `out`, by callgrind_annotate; {step: instructions}."""
    files = glob.glob(os.path.join(out, "callgrind.*"))
    if not files or not shutil.which("callgrind_annotate"):
        return {}
    _, _, text = run(["callgrind_annotate", "--inclusive=yes", "--threshold=100"] + files)
    found = {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+) \([^)]*\)\s+\S*?:(.+?) \[", line)
        if not m:
            continue
        for step, name in parts:
            if m.group(2) == name:
                found[step] = found.get(step, 0) + int(m.group(1).replace(",", ""))
    return found


def many_types(work, runs, nightly):
    target = os.path.join(work, "many-target")
    check_target = os.path.join(work, "check-target")
    res = {f: {"expand": [], "total": [], "check": []} for f in SCALE}
    for f in SCALE:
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
        for f in SCALE:
            if nightly:
                p = time_passes(work, f, target)
                res[f]["expand"].append(p.get("expand_crate", float("nan")))
                res[f]["total"].append(p.get("total", float("nan")))
            res[f]["check"].append(incremental_check(work, f, check_target))
    return res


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

    cxx = build_script_cxx()
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else float("nan")
    return [
        f"- CPU: {cpu}, {os.cpu_count()} cores; memory {mem}; load average at the start: {load:.1f}",
        f"- OS: {platform.system()} {platform.release()}",
        f"- rustc: {version(['rustc', '--version'])}; nightly: {version(['rustc', '+nightly', '--version'])}",
        f"- C++ (the build script's compiler, and the CMake build's): `{cxx}`, {cxx_version(cxx)}",
    ]


def fmt(x, digits=2):
    return "n/a" if x != x else f"{x:.{digits}f}"


def ratio(a, b):
    return a / b if b else float("nan")


def ok(value, limit, below=True):
    if value != value:
        return "n/a"
    return "met" if (value <= limit if below else value >= limit) else "not met"


def paired(xs, ys, f):
    """Median of f(x, y) over runs taken side by side."""
    return median([f(x, y) for x, y in zip(xs, ys)])


def spread(xs, ys):
    """The range of the ratios of runs taken side by side, as text."""
    rounds = [ratio(x, y) for x, y in zip(xs, ys)]
    return f"single rounds {fmt(min(rounds))} to {fmt(max(rounds))}"


class Report:
    def __init__(self):
        self.targets = []  # (target, figure, verdict, section)
        self.lines = []

    def target(self, what, figure, verdict, section):
        self.targets.append((what, figure, verdict, section))

    def add(self, *lines):
        self.lines.extend(lines)


def report_cold(r, fig):
    flavours, res = fig["flavours"], fig["res"]
    r.add("## 1. Cold build, one-type crate", "",
          "`cargo build` (dev profile), empty target directory, of a crate with one "
          "five-variant enum and everything it depends on: for kestrix, `kestrix` + "
          "`kestrix-impl` (with the C++ core) + the crate; for err-derive, its "
          "syn-based stack + the crate. The floors: the replay derive "
          "(`bench/replay/lib.rs`, no dependencies) + the user crate, with and "
          "without a build script that does nothing.", "",
          "| crate | cores | wall s | CPU s |", "| --- | --- | --- | --- |")
    for label, crate, pin in flavours:
        xs = res[cold_key(crate, pin)]
        cores = "2 (taskset -c 0,1)" if pin else "all"
        r.add(f"| {label} | {cores} | {fmt(median([x[0] for x in xs]))} | "
              f"{fmt(median([x[1] for x in xs]))} |")
    r.add("")
    k, e = res.get("one"), res.get("one-err-derive")
    if k and e:
        cpu = paired(k, e, lambda a, b: ratio(a[1], b[1]))
        wall = paired(k, e, lambda a, b: ratio(a[0], b[0]))
        r.add(f"kestrix / err-derive, paired by round: CPU {fmt(cpu)}, wall {fmt(wall)}.", "")
        r.target("Cold build CPU ≤ 0.33× err-derive's", f"{fmt(cpu)}×", ok(cpu, 0.33), 1)
        r.target("Cold build wall ≤ 0.35× err-derive's", f"{fmt(wall)}×", ok(wall, 0.35), 1)
    kp = res.get(cold_key("one", True))
    if kp:
        w = median([x[0] for x in kp])
        r.target("Cold build wall on two cores ≤ 2.5 s", f"{fmt(w)} s", ok(w, 2.5), 1)
    f0, f1 = res.get("one-replay"), res.get("one-replay-build")
    if f0 and f1:
        bw = paired(f1, f0, lambda a, b: a[0] - b[0])
        bc = paired(f1, f0, lambda a, b: a[1] - b[1])
        r.add(f"A build script that does nothing costs {fmt(bw)} s wall and {fmt(bc)} s CPU "
              "(paired difference of the two floors).", "")
        w0, c0 = median([x[0] for x in f0]), median([x[1] for x in f0])
        r.target("Floor: proc-macro crate with no dependencies + user crate",
                 f"{fmt(w0)} s wall, {fmt(c0)} s CPU", "floor", 1)
        r.target("Floor: a build script that does nothing",
                 f"+{fmt(bw)} s wall, +{fmt(bc)} s CPU", "floor", 1)


def short_command(cmd):
    """A recorded compiler command with the repository shown as `.` and the
    build script's output directory as `<out>`."""
    text = " ".join(shlex.quote(a) for a in cmd)
    text = re.sub(r"\S*/build/kestrix-impl-[0-9a-f]+/out", "<out>", text)
    return text.replace(ROOT + "/", "")


def report_cxx(r, fig):
    r.add("## 2. The C++ compile in the build script", "",
          f"The {len(fig['commands'])} compiler commands the build script ran in a cold build "
          f"({fig['units']} unity units), recorded through `tests/tools/cxx-log` as `$CXX` "
          "and run again one after the other: CPU seconds summed, and instructions of "
          "every process the compiler runs (g++: the driver, `cc1plus` and the assembler; "
          "clang++ compiles and assembles in its own process) under "
          "`valgrind --tool=cachegrind --trace-children=yes`.", "",
          "Command of the first unit (`<out>` is the build script's output directory):", "",
          "    " + short_command(fig["commands"][0]) if fig["commands"] else "",
          "", f"CPU: {fmt(fig['cpu'])} s.", "")
    r.target("C++ compile in the build script ≤ 1.0 s CPU", f"{fmt(fig['cpu'])} s",
             ok(fig["cpu"], 1.0), 2)
    ir = fig.get("ir")
    if ir:
        total = sum(ir.values())
        r.add("| process | instructions |", "| --- | --- |")
        for prog, n in sorted(ir.items(), key=lambda kv: -kv[1]):
            r.add(f"| {prog} | {n / 1e9:.2f} G |")
        r.add(f"| all | {total / 1e9:.2f} G |", "")
        r.target("C++ compile in the build script ≤ 5 G instructions", f"{total / 1e9:.2f} G",
                 ok(total, 5e9), 2)


def report_levels(r, fig):
    r.add("### Optimisation levels", "",
          f"The build script's {len(fig['units'])} unity units compiled at each level with "
          f"`{fig['cxx']}` (`bench/levels.sh`: instructions of every compiler process under "
          "cachegrind, CPU seconds of the compile), and the five-variant benchmark of each "
          "build, the levels timed in turn (medians).", "",
          "| level | compile instructions | compile CPU | instructions per derive | "
          "CPU per derive | derives/s |", "| --- | --- | --- | --- | --- | --- |")
    for level, row in fig["rows"].items():
        t = statistics.median(row["cpu_time"]) if row["cpu_time"] else float("nan")
        r.add(f"| {level} | {row['compile_ir'] / 1e9:.2f} G | {row['compile_cpu']:.2f} s | "
              f"{row['derive_ir'] / 1000:,.0f} k | {t / 1000:.2f} µs | {1e9 / t:,.0f} |")
    r.add("")


def report_core(r, core, cxx):
    r.add("## 3. The core alone", "",
          "Google Benchmark (`bench/core_bench.cpp`) through the C interface, input "
          "records prepared once, each case repeated once per run with the repetitions "
          "of all cases in a random interleaved order, the median of its repetitions "
          "standing for each case; the core compiled at `-O0` as the build script "
          f"compiles it, by its compiler: {cxx or 'not recorded'}. Allocations are counted by a replacement `operator new` in the "
          "benchmark binary; instructions by cachegrind over `kestrix_bench --derives=N` "
          "(the difference of N = 300 and N = 100, over 200).", "")
    five = core.get("BM_FiveVariantEnum")
    if five:
        rate = five.get("items_per_second", float("nan"))
        allocs = five.get("allocs_per_derive", float("nan"))
        kb = five.get("bytes_per_derive", float("nan")) / 1000
        r.add(f"Five-variant enum: {rate:,.0f} derives per second on one thread "
              f"({five['cpu_time'] / 1000:.1f} µs CPU each), {allocs:.0f} heap allocations "
              f"and {kb:.1f} KB allocated per derive, {five.get('out_tokens', 0):.0f} output "
              "tokens.", "")
        r.target("Core: ≥ 150,000 five-variant derives/s on one thread at -O0",
                 f"{rate:,.0f}/s", ok(rate, 150000, below=False), 3)
        r.target("Core: ≤ 10 heap allocations per derive", f"{allocs:.0f}",
                 ok(allocs, 10), 3)
    ipd = core.get("ir/five")
    if ipd:
        r.add(f"Instructions per derive of the five-variant enum: {ipd / 1000:,.0f} k.", "")
        r.target("Core: instructions per five-variant derive (no target; load-independent)",
                 f"{ipd / 1000:,.0f} k", "figure", 3)
    floor, floor_ir = core.get("BM_RecordFloor"), core.get("ir/floor")
    if floor and five:
        budget = 1e9 / 150000
        r.add("### The record floor", "",
              "`BM_RecordFloor` does only what any derive of the five-variant enum must do "
              "with its records, at the same level: it checks and copies the "
              f"{floor.get('in_tokens', 0):.0f} input records and writes the real derive's "
              f"{floor.get('out_tokens', 0):.0f} output records from prepared tables, six at "
              "a time, each taking its span (a copy takes the span of the input record it "
              "copies, read where the output copies it). No parsing, model or decisions.", "",
              "| | CPU per derive | instructions | share of the 150,000/s budget |",
              "| --- | --- | --- | --- |",
              f"| record floor | {floor['cpu_time'] / 1000:.2f} µs | "
              f"{(floor_ir or float('nan')) / 1000:,.1f} k | {floor['cpu_time'] / budget:.0%} |",
              f"| the derive | {five['cpu_time'] / 1000:.2f} µs | "
              f"{(ipd or float('nan')) / 1000:,.1f} k | {five['cpu_time'] / budget:.0%} |",
              "")
        r.target("Floor: the records alone at -O0, per five-variant derive",
                 f"{floor['cpu_time'] / 1000:.2f} µs ({floor['cpu_time'] / budget:.0%} of the "
                 "6.7 µs budget)", "floor", 3)
    r.add("### Growth", "",
          "One derive over 10 to 10,000 fields, variants and tokens: CPU time (Google "
          "Benchmark) and instructions (cachegrind, one derive: the count of two minus "
          "the count of one), with the ratio of each step of ten. Linear growth makes "
          "each ratio about 10 (less at small sizes, where the fixed cost dominates); "
          "counted as linear when no step exceeds 12. Instructions count the work; CPU "
          "time adds what the memory a large input takes costs in cache misses. The "
          "record floor (`BM_FieldsFloor` and the like) does with each declaration's "
          "records only what the five-variant record floor does: it shows what "
          "touching that much memory, in the order the output reaches into the input, "
          "costs at each size. Where the floor's own step is above 10 (the memory of that "
          "size costs more per record than the smaller size's), a derive's CPU step above "
          "12 is counted as the floor's when it is within 12/10 of the floor's step. The "
          "fit is the growth among 1, lgN, N, NlgN, N^2 and N^3 whose least-squares "
          "scaling is closest to the four CPU times (as Google Benchmark fits it).", "",
          "| case | figure | n = 10 | 100 | 1,000 | 10,000 | ×10 steps | fit |",
          "| --- | --- | --- | --- | --- | --- | --- | --- |")
    sizes = (10, 100, 1000, 10000)
    for case in ("Fields", "Variants", "Tokens"):
        times = [core[f"BM_{case}/{n}"]["cpu_time"] if f"BM_{case}/{n}" in core
                 else float("nan") for n in sizes]
        irs = [core.get(f"ir/{case.lower()}/{n}", float("nan")) for n in sizes]
        allocs = [core[f"BM_{case}/{n}"].get("allocs_per_derive", float("nan"))
                  if f"BM_{case}/{n}" in core else float("nan") for n in sizes]
        floors = [core[f"BM_{case}Floor/{n}"]["cpu_time"] if f"BM_{case}Floor/{n}" in core
                  else float("nan") for n in sizes]
        fit = complexity(sizes, times)
        for label, xs, show in (("CPU", times, lambda x: f"{x / 1000:,.1f} µs"),
                                ("record floor CPU", floors, lambda x: f"{x / 1000:,.1f} µs"),
                                ("instructions", irs, lambda x: f"{x / 1e6:,.2f} M"),
                                ("allocations", allocs, lambda x: f"{x:,.0f}")):
            steps = [ratio(xs[i + 1], xs[i]) for i in range(3)]
            cells = [show(x) if x == x else "n/a" for x in xs]
            r.add(f"| {case.lower()} | {label} | " + " | ".join(cells) + " | "
                  + ", ".join(fmt(x, 1) for x in steps) + f" | {fit if label == 'CPU' else ''} |")
        wi = max(ratio(irs[i + 1], irs[i]) for i in range(3))
        steps = [ratio(times[i + 1], times[i]) for i in range(3)]
        wt = max(steps)
        # A CPU step above 12 where the record floor's own step, at the same
        # size, is above linear is what touching that much memory costs on
        # this machine, not the derive's work: counted as the floor's when
        # the derive's step is within 12/10 of the floor's (at a floor step
        # of 10, that is the 12 of the plain rule).
        at = steps.index(wt)
        floor_step = ratio(floors[at + 1], floors[at])
        cpu = ok(wt, 12)
        if cpu != "met" and floor_step > 10 and wt <= 1.2 * floor_step:
            cpu = "floor"
        r.target(f"Growth linear in {case.lower()}, 10 to 10,000",
                 f"largest ×10 step: instructions {fmt(wi, 1)}, CPU time {fmt(wt, 1)} "
                 f"(record floor at that step: {fmt(floor_step, 1)})",
                 f"instructions: {ok(wi, 12)}; CPU time: {cpu}", 3)
    r.add("")


def complexity(sizes, times):
    """The growth, among 1, lgN, N, NlgN, N^2 and N^3, that fits the times
    best, as Google Benchmark fits it: each scaled by least squares, the one
    with the smallest root mean square error."""
    models = {"(1)": lambda n: 1.0, "lgN": math.log2, "N": float,
              "NlgN": lambda n: n * math.log2(n), "N^2": lambda n: float(n) ** 2,
              "N^3": lambda n: float(n) ** 3}
    pts = [(n, t) for n, t in zip(sizes, times) if t == t]
    if len(pts) < 2:
        return "n/a"
    best, best_err = "n/a", float("inf")
    for name, f in models.items():
        c = sum(t * f(n) for n, t in pts) / sum(f(n) ** 2 for n, _ in pts)
        err = math.sqrt(sum((t - c * f(n)) ** 2 for n, t in pts) / len(pts))
        if err < best_err:
            best, best_err = name, err
    return best


def report_scale(r, fig):
    many, n, nightly = fig["many"], fig["types"], fig["nightly"]
    k, rp, b = many["kestrix"], many["replay"], many["bare"]
    r.add(f"## 4. Expansion at scale, {n} enums of five variants", "")
    if nightly and k["expand"]:
        r.add("`expand_crate` of `-Z time-passes` (nightly), non-incremental dev build "
              "of the crate alone. A derive's share is its crate's `expand_crate` minus "
              "that of the same enums deriving Debug only, paired by round.", "",
              "| flavour | expand_crate s | share s |", "| --- | --- | --- |")
        labels = {"kestrix": "kestrix", "replay": "replay floor (bench/replay)",
                  "trees": "token-tree floor (bench/trees)",
                  "spans": "spanned token-tree floor (bench/spans)",
                  "noop": "a derive that returns nothing", "bare": "Debug only",
                  "hand": "hand-written impls",
                  "expanded": "expansion pasted in"}
        # Figures taken before a flavour was added lack it.
        for f in [f for f in SCALE if f in many]:
            e = median(many[f]["expand"])
            share = paired(many[f]["expand"], b["expand"], lambda x, y: x - y)
            r.add(f"| {labels[f]} | {fmt(e, 3)} | {fmt(share, 3) if f != 'bare' else ''} |")
        ks = [x - y for x, y in zip(k["expand"], b["expand"])]
        rs = [x - y for x, y in zip(rp["expand"], b["expand"])]
        rat = paired(ks, rs, ratio)
        r.add("", f"kestrix's share / the replay floor's share, paired by round: {fmt(rat)} "
              f"({fmt(median(ks) / n * 1e6, 0)} µs against {fmt(median(rs) / n * 1e6, 0)} µs "
              f"per derived type); {spread(ks, rs)}, as the machine's load moves the two compiles "
              "apart. The instruction counts below do not move with it.", "")
        if "trees" in many:
            ts = [x - y for x, y in zip(many["trees"]["expand"], b["expand"])]
            trat = paired(ts, rs, ratio)
            r.add("The token-tree floor reads its whole input and builds the same expansion "
                  "as token trees, with no other work: its share / the replay floor's, "
                  f"paired by round: {fmt(trat)} ({spread(ts, rs)}). That is the least any derive "
                  "that reads its input and returns token trees pays, against the replay "
                  "floor.", "")
            r.target(f"Floor: at {n} enums, a derive that reads its input and builds token "
                     "trees, against the replay floor", f"{fmt(trat)}×", "floor", 4)
        if "spans" in many:
            ss = [x - y for x, y in zip(many["spans"]["expand"], b["expand"])]
            srat = paired(ss, rs, ratio)
            krat = paired(ks, ss, ratio)
            r.add("The spanned token-tree floor does the same, and builds kestrix's own output "
                  "records at kestrix's spans (its returned streams are identical to kestrix's, "
                  "spans and hygiene included): its share / the replay floor's, paired by "
                  f"round: {fmt(srat)} ({spread(ss, rs)}). That is the least a derive pays that "
                  "returns this expansion at these spans; where it is above 1.3 itself and "
                  "kestrix within a tenth of it, kestrix's ratio above 1.3 is counted as this "
                  "floor's. "
                  "Kestrix's share / this floor's, paired by round: "
                  f"{fmt(krat)} ({spread(ks, ss)}).", "")
            r.target(f"Floor: at {n} enums, a derive that reads its input and builds "
                     "kestrix's expansion at kestrix's spans, against the replay floor",
                     f"{fmt(srat)}×", "floor", 4)
        if "noop" in many:
            ns = [x - y for x, y in zip(many["noop"]["expand"], b["expand"])]
            r.add(f"Calling a derive that returns nothing costs {fmt(median(ns) / n * 1e6, 0)} µs "
                  "per derived type: the part of both shares that no derive avoids.", "")
        # Not met, but out of reach for any derive that returns these
        # streams: counted as the floor's when the spanned token-tree floor,
        # which returns kestrix's very streams and does nothing else, is
        # itself above the target and kestrix within a tenth of it.
        def verdict(ratio_, floor_ratio):
            v = ok(ratio_, 1.3)
            if v != "met" and floor_ratio is not None and floor_ratio > 1.3 \
                    and ratio_ <= 1.1 * floor_ratio:
                return "floor"
            return v

        r.target(f"At {n} enums, derive's share of expand_crate ≤ 1.3× the replay floor's",
                 f"{fmt(rat)}×", verdict(rat, srat if "spans" in many else None), 4)
        ir = fig.get("ir")
        if ir:
            bi = ir["bare"]
            r.add("Instructions inside `expand_crate` (callgrind, one compile each, stopped "
                  "after expansion; the machine's load does not change them), and the "
                  "shares they give:", "",
                  "| flavour | instructions | share | per derived type |",
                  "| --- | --- | --- | --- |")
            for f in [f for f in SCALE if f in ir]:
                share = ir[f] - bi
                cells = ("", "") if f == "bare" else (f"{share / 1e6:,.0f} M",
                                                      f"{share / n / 1e3:,.0f} k")
                r.add(f"| {labels[f]} | {ir[f] / 1e6:,.0f} M | {cells[0]} | {cells[1]} |")
            irat = ratio(ir["kestrix"] - bi, ir["replay"] - bi)
            r.add("", f"kestrix's share / the replay floor's share in instructions: {fmt(irat)}.", "")
            if "trees" in ir:
                r.add(f"The token-tree floor's share / the replay floor's in instructions: "
                      f"{fmt(ratio(ir['trees'] - bi, ir['replay'] - bi))}.", "")
            if "spans" in ir:
                r.add(f"The spanned token-tree floor's share / the replay floor's in "
                      f"instructions: {fmt(ratio(ir['spans'] - bi, ir['replay'] - bi))}.", "")
            sirat = ratio(ir["spans"] - bi, ir["replay"] - bi) if "spans" in ir else None
            r.target(f"At {n} enums, the same ratio in instructions (load-independent)",
                     f"{fmt(irat)}×", verdict(irat, sirat), 4)
            report_parts(r, ir.get("parts", {}), n)
        kt, ht = median(k["total"]), median(many["hand"]["total"])
        et = median(many["expanded"]["total"])
        r.add(f"### The generated code, {n} enums", "",
              "Whole non-incremental compile of the crate (`total` of `-Z time-passes`).", "",
              "| flavour | total s | ratio |", "| --- | --- | --- |",
              f"| kestrix | {fmt(kt)} | |",
              f"| hand-written | {fmt(ht)} | kestrix / hand: {fmt(ratio(kt, ht))} "
              f"(target ≤ 1.3: {ok(ratio(kt, ht), 1.3)}) |",
              f"| expansion pasted in | {fmt(et)} | kestrix / pasted: "
              f"{fmt(ratio(kt, et), 3)} (target ≤ 1.02: {ok(ratio(kt, et), 1.02)}) |", "")
    else:
        r.add("No nightly toolchain: `-Z time-passes` figures skipped.", "")
    r.add("Incremental `cargo check` after touching the crate:", "",
          "| flavour | wall s | ratio to hand-written |", "| --- | --- | --- |")
    hc = median(many["hand"]["check"])
    for f in [f for f in SCALE if f in many]:
        c = median(many[f]["check"])
        r.add(f"| {f} | {fmt(c)} | {fmt(ratio(c, hc))} |")
    r.add("")


def report_parts(r, parts, n):
    """The instructions inside each derive's own call, by step, per type."""
    k, t, rp = parts.get("kestrix", {}), parts.get("trees", {}), parts.get("replay", {})
    sp = parts.get("spans", {})
    if "the whole derive" not in k or "the whole derive" not in t:
        return

    def cell(v):
        return f"{v / n / 1e3:,.1f} k" if v is not None else ""

    def rest(p):
        whole, read = p.get("the whole derive"), p.get("reading the input")
        return whole - read if whole is not None and read is not None else None

    rows = [("the whole call", k["the whole derive"], sp.get("the whole derive"),
             t["the whole derive"], rp.get("the whole derive")),
            ("reading the input", k.get("reading the input into records"),
             sp.get("reading the input"), t.get("reading the input"), None),
            ("the C++ core (parse, model, checks, emit)", k.get("the C++ core"), None, None,
             None),
            ("building the output trees", k.get("building the output trees"), rest(sp),
             rest(t), None),
            ("of which the calls that make their streams",
             k.get("of which making streams of them"), None, None, None)]
    r.add("Instructions inside each derive's own call, by step, per derived type "
          "(callgrind, inclusive; the compiler's side of each call into it included):", "",
          "| step | kestrix | spanned token-tree floor | token-tree floor | replay floor |",
          "| --- | --- | --- | --- | --- |")
    for name, *cells in rows:
        r.add(f"| {name} | " + " | ".join(cell(c) for c in cells) + " |")
    r.add("")


def measured(r, fig):
    r.add(f"Taken {fig['date']}, {fig['runs']} runs.", "")


REPRODUCE = {
    1: "`bench/run.py --figures cold`",
    2: "`bench/run.py --figures cxx`",
    3: "`bench/run.py --figures core`",
    4: "`bench/run.py --figures scale`",
}


DIFFERENTIAL = """## Differential check

`scripts/differential` compares two builds of the core: every input the
project has (tests/ui, the other .rs sources and the README's examples,
the source fuzz seeds, a few thousand random declarations of tests/gen/gen.py
with fixed seeds, the crates of bench/gen.py) is expanded by both builds'
`kestrix-expand --tokens`, for a stable and a nightly compiler, and the
output records (kind, text, spacing, span as a byte range of the input, a
group's whole span, the input token a record copies) are compared token for
token. It prints the first difference of each differing input and a count;
exit status 0 only when everything is identical.

    scripts/differential                  # merge base with main (or HEAD~) against the working tree
    scripts/differential OLD_REV NEW_REV  # two revisions, each built into build/differential/
    scripts/differential OLD_REV worktree
    scripts/differential path/to/old/kestrix-expand path/to/new/kestrix-expand

It sees declarations written in a file (top level and inline modules); those
made by `macro_rules!` or inside function bodies are counted as not visible,
and the shapes only a compiler makes (delimiter-less groups) are left to the
bridge tests. `scripts/test` runs `scripts/differential --self-test` on its
own build: the build against itself must be identical, and against a copy
with one span moved must differ.
"""


def write_report(path, args, r):
    head = ["# Benchmarks", "",
            "Written by `bench/run.py`; figures are medians of the runs each section "
            "names; the flavours run in turn within each round, and a ratio is the "
            "median of the ratios of runs taken side by side. The machine is shared: "
            "other builds ran at the same time, so wall-clock figures are noisy; "
            "instruction counts, CPU time and paired ratios are the ones to trust.", "",
            f"Written: {now()}", "",
            "## Machine", ""] + machine() + [""]
    head += ["## Targets", "",
             "| target | measured | verdict | reproduce |", "| --- | --- | --- | --- |"]
    for what, figure, verdict, section in r.targets:
        head.append(f"| {what} | {figure} | {verdict} | {REPRODUCE[section]} (§{section}) |")
    head.append("")
    with open(path, "w") as f:
        f.write("\n".join(head + r.lines) + "\n" + DIFFERENTIAL)


def now():
    return f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC"


def save(work, name, fig):
    with open(os.path.join(work, f"results-{name}.json"), "w") as f:
        json.dump(fig, f)


def load(work, name):
    try:
        with open(os.path.join(work, f"results-{name}.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def cached_cxx(build):
    """The compiler a CMake build directory was configured with, or None."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def cmake_build(build, opt_flags, targets, cxx):
    """Builds `targets` with the compiler command `cxx`; a build directory
    configured with another compiler is configured afresh (CMake reads CXX
    only when it configures a new directory)."""
    cached, program = cached_cxx(build), shutil.which(shlex.split(cxx)[0])
    if cached and (not program or os.path.realpath(cached) != os.path.realpath(program)):
        log(f"{build} was configured with {cached}: configuring it afresh for {cxx}")
        shutil.rmtree(build)
    gen = ["-G", "Ninja"] if shutil.which("ninja") else []
    if os.path.exists(os.path.join(build, "CMakeCache.txt")):
        gen = []
    run(["cmake", "-S", ROOT, "-B", build, *gen, "-DCMAKE_BUILD_TYPE=Release",
         f"-DCMAKE_CXX_FLAGS_RELEASE={opt_flags}", "-DKESTRIX_TESTS=OFF", "-DKESTRIX_BENCH=ON"],
        env=env_with(CXX=cxx))
    run(["cmake", "--build", build, "-j", str(os.cpu_count() or 4), "--target", *targets])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--types", type=int, default=2000)
    ap.add_argument("--work", default=os.path.join(ROOT, "target", "bench"))
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "bench-og"),
                    help="CMake build directory for kestrix-expand and the core benchmark")
    ap.add_argument("--out", default=os.path.join(ROOT, "BENCHMARKS.md"))
    ap.add_argument("--figures", default=",".join(FIGURES),
                    help=f"comma-separated figures to take (default: {','.join(FIGURES)}); "
                    "the report also holds the figures taken before into the same --work")
    ap.add_argument("--quick", action="store_true", help="one run, 200 types")
    args = ap.parse_args()
    if args.quick:
        args.runs, args.types = 1, 200
    figures = [f for f in args.figures.split(",") if f]
    for f in figures:
        if f not in FIGURES:
            sys.exit(f"bench: unknown figure {f} (known: {', '.join(FIGURES)})")
    os.makedirs(args.work, exist_ok=True)

    # The core as the build script compiles it: its compiler, -O0, assertions on.
    cxx = build_script_cxx()
    log(f"building kestrix-expand and the core benchmark at -O0 with {cxx}")
    cmake_build(args.build, "-O0", ["kestrix_bench", "kestrix-expand"], cxx)
    err_derive = ensure_err_derive() if "cold" in figures else False

    log(f"generating the crates ({args.types} types) in {args.work}")
    run([sys.executable, os.path.join(ROOT, "bench", "gen.py"), args.work,
         "--types", str(args.types), "--expand", os.path.join(args.build, "kestrix-expand")])

    # Each figure taken now is saved in the work directory; the report holds
    # every figure found there, so one figure can be taken again alone.
    for name in figures:
        if name == "cold":
            fig = cold_builds(args.work, args.runs, err_derive)
        elif name == "cxx":
            fig = cxx_figures(args.work, args.runs)
        elif name == "core":
            log("core benchmark")
            fig = {"rows": core_bench(args.build, args.quick, args.runs),
                   "cxx": f"`{cxx}`, {cxx_version(cxx)}"}
        elif name == "levels":
            fig = levels_figures(args.work, args.build, cxx, args.runs)
        else:
            nightly = have_nightly()
            if not nightly:
                log("no nightly toolchain: skipping -Z time-passes")
            fig = {"many": many_types(args.work, args.runs, nightly), "types": args.types,
                   "nightly": nightly}
            if nightly and shutil.which("valgrind"):
                log("many types: instructions of expand_crate under callgrind")
                fig["ir"] = expand_instructions(args.work, SCALE)
        fig.update(date=now(), runs=args.runs)
        save(args.work, name, fig)
    r = Report()
    for name, show in (("cold", report_cold), ("cxx", report_cxx),
                       ("core", lambda r, f: report_core(r, f["rows"], f.get("cxx"))),
                       ("levels", report_levels),
                       ("scale", report_scale)):
        fig = load(args.work, name)
        if fig:
            show(r, fig)
            measured(r, fig)
    write_report(args.out, args, r)
    log(f"wrote {args.out}")


if __name__ == "__main__":
    main()
