// Builds the C++ derive core into a static library and links it in.
//
// The sources are the ones listed in `core/sources.txt` inside this package (the same list the
// CMake build reads). Most of a small translation unit's compile time goes
// to the standard headers it includes, so the sources are compiled as a few
// unity translation units (each one `#include`s a share of the sources),
// one compiler process each, all at once. `$CXX` (or `c++`) compiles, `$AR`
// (or `ar`) archives. The C++ runtime is linked as `stdc++` unless
// `KESTRIX_CXX_STDLIB` names another one (an empty value links none).
//
// The build is rerun only when a file the compiler actually read changes:
// the dependency files it writes list every project header each unit
// included.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

include!("probe.rs");

/// Most unity units compiled at once. More units build faster on many cores
/// but parse the standard headers once more each.
const MAX_UNITS: usize = 3;

/// Optimisation level of the core. Unoptimised, the standard containers it
/// uses make a derive about ten times slower; -Og inlines them, runs a
/// derive about as fast as -O1 inside the compiler, and compiles in about
/// two thirds of the time of -O1 (half of -O2).
const OPT_LEVEL: &str = "-Og";

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("set by cargo"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("set by cargo"));
    let core = manifest.join("core");
    let src_dir = core.join("src");
    let include_dir = core.join("include");

    for var in ["CXX", "CXXFLAGS", "AR", "KESTRIX_CXX_STDLIB"] {
        println!("cargo::rerun-if-env-changed={var}");
    }
    println!("cargo::rerun-if-changed=build.rs");
    println!("cargo::rerun-if-changed=probe.rs");
    let list = core.join("sources.txt");
    println!("cargo::rerun-if-changed={}", list.display());

    // The compiler probe runs beside the C++ compiles.
    let probe = spawn_provide_probe(&out_dir);
    let sources = read_sources(&list);
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(MAX_UNITS);
    let units = write_units(&out_dir, &src_dir, &sources, jobs.clamp(1, MAX_UNITS));

    let cxx = env::var_os("CXX").unwrap_or_else(|| "c++".into());
    let mut flags: Vec<OsString> = Vec::new();
    for flag in ["-std=c++20", OPT_LEVEL, "-fPIC", "-fvisibility=hidden"] {
        flags.push(flag.into());
    }
    flags.push("-I".into());
    flags.push(src_dir.clone().into_os_string());
    flags.push("-I".into());
    flags.push(include_dir.into_os_string());
    if let Ok(extra) = env::var("CXXFLAGS") {
        for flag in extra.split_whitespace() {
            flags.push(flag.into());
        }
    }
    let objects = compile_all(&cxx, &flags, &units);

    let mut deps = Vec::new();
    for unit in &units {
        if !read_dependencies(&unit.with_extension("d"), &out_dir, &mut deps) {
            deps.push(src_dir.to_string_lossy().into_owned());
        }
    }
    for dep in &deps {
        println!("cargo::rerun-if-changed={dep}");
    }

    let lib = out_dir.join("libkestrix_core.a");
    let _ = fs::remove_file(&lib);
    let ar = env::var_os("AR").unwrap_or_else(|| "ar".into());
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&lib)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| panic!("cannot run {}: {e}", ar.to_string_lossy()));
    assert!(
        status.success(),
        "{} failed to archive the core",
        ar.to_string_lossy()
    );

    println!("cargo::rustc-link-search=native={}", out_dir.display());
    println!("cargo::rustc-link-lib=static=kestrix_core");
    let stdlib = env::var("KESTRIX_CXX_STDLIB").unwrap_or_else(|_| "stdc++".to_owned());
    if !stdlib.is_empty() {
        println!("cargo::rustc-link-lib={stdlib}");
    }

    println!("cargo::rustc-check-cfg=cfg(kestrix_provide)");
    if provide_probe_passed(probe) {
        println!("cargo::rustc-cfg=kestrix_provide");
    }
}

/// The source paths of `sources.txt`: one per line, `#` starts a comment
/// line, blank lines are skipped.
fn read_sources(list: &Path) -> Vec<String> {
    let text =
        fs::read_to_string(list).unwrap_or_else(|e| panic!("cannot read {}: {e}", list.display()));
    text.lines()
        .map(str::trim)
        .filter(|l| !l.is_empty() && !l.starts_with('#'))
        .map(str::to_owned)
        .collect()
}

/// Writes `count` unity sources into `out_dir`, the sources dealt out by
/// size (largest first, each to the lightest unit) so the units take about
/// as long. Returns their paths; a unit that would be empty is left out.
fn write_units(out_dir: &Path, src_dir: &Path, sources: &[String], count: usize) -> Vec<PathBuf> {
    // Plain loops rather than sorting: the build script itself is compiled
    // unoptimised on every clean build, and each generic helper costs there.
    let mut sized: Vec<(u64, PathBuf)> = Vec::new();
    for s in sources {
        let path = src_dir.join(s);
        let size = fs::metadata(&path).map_or(0, |m| m.len());
        // Largest first: insert before the first smaller one.
        let mut at = sized.len();
        for (i, item) in sized.iter().enumerate() {
            if item.0 < size {
                at = i;
                break;
            }
        }
        sized.insert(at, (size, path));
    }
    let mut units: Vec<(u64, String)> = vec![(0, String::new()); count];
    for (size, path) in sized {
        let mut lightest = 0;
        for i in 1..units.len() {
            if units[i].0 < units[lightest].0 {
                lightest = i;
            }
        }
        let unit = &mut units[lightest];
        unit.0 += size;
        unit.1.push_str("#include \"");
        unit.1.push_str(&path.to_string_lossy());
        unit.1.push_str("\"\n");
    }
    let mut paths = Vec::new();
    for (i, (_, text)) in units.iter().enumerate() {
        if text.is_empty() {
            continue;
        }
        let path = out_dir.join(format!("kestrix_core_{i}.cpp"));
        fs::write(&path, text).unwrap_or_else(|e| panic!("cannot write {}: {e}", path.display()));
        paths.push(path);
    }
    paths
}

/// Compiles every unit in its own compiler process, all at once, each
/// writing its object and dependency file beside its source. Returns the
/// objects; panics with the compiler's output when one fails.
fn compile_all(cxx: &OsString, flags: &[OsString], units: &[PathBuf]) -> Vec<PathBuf> {
    let spawn = |unit: &PathBuf| -> std::io::Result<Child> {
        Command::new(cxx)
            .args(flags)
            .arg("-MMD")
            .arg("-MF")
            .arg(unit.with_extension("d"))
            .arg("-c")
            .arg(unit)
            .arg("-o")
            .arg(unit.with_extension("o"))
            .stdout(Stdio::null())
            .stderr(Stdio::piped())
            .spawn()
    };
    let children: Vec<std::io::Result<Child>> = units.iter().map(spawn).collect();
    let mut failures = Vec::new();
    for (unit, child) in units.iter().zip(children) {
        match child.and_then(Child::wait_with_output) {
            Ok(out) if out.status.success() => {
                // Warnings are shown, not hidden.
                if let Some(line) = String::from_utf8_lossy(&out.stderr).lines().next() {
                    println!("cargo::warning={line}");
                }
            }
            Ok(out) => failures.push(format!(
                "{} failed on {}:\n{}",
                cxx.to_string_lossy(),
                unit.display(),
                String::from_utf8_lossy(&out.stderr)
            )),
            Err(e) => failures.push(format!("cannot run {}: {e}", cxx.to_string_lossy())),
        }
    }
    assert!(
        failures.is_empty(),
        "building the kestrix core failed:\n{}",
        failures.join("\n")
    );
    let mut objects = Vec::new();
    for unit in units {
        objects.push(unit.with_extension("o"));
    }
    objects
}

/// Adds every file of the compiler's dependency file to `deps`, except the
/// generated ones in `out_dir`. False when there is no readable dependency
/// file (the caller then watches the whole source directory).
fn read_dependencies(dep_file: &Path, out_dir: &Path, deps: &mut Vec<String>) -> bool {
    let Ok(text) = fs::read_to_string(dep_file) else {
        return false;
    };
    // `target: dep dep \` with line continuations; a space inside a path is
    // written `\ `.
    let body = text.split_once(": ").map_or("", |(_, deps)| deps);
    let mut path = String::new();
    let mut chars = body.chars().peekable();
    while let Some(c) = chars.next() {
        match c {
            '\\' if chars.peek() == Some(&' ') => {
                path.push(' ');
                chars.next();
            }
            '\\' if matches!(chars.peek(), Some('\n' | '\r')) => {}
            ' ' | '\n' | '\r' | '\t' => take_dependency(&mut path, out_dir, deps),
            _ => path.push(c),
        }
    }
    take_dependency(&mut path, out_dir, deps);
    true
}

fn take_dependency(path: &mut String, out_dir: &Path, deps: &mut Vec<String>) {
    if !path.is_empty() && !Path::new(path.as_str()).starts_with(out_dir) && !deps.contains(path) {
        deps.push(std::mem::take(path));
    }
    path.clear();
}
