// Builds the C++ derive core into a static library and links it in.
//
// The sources are the ones listed in `core/sources.txt` (the same list the
// CMake build reads). Each translation unit is compiled by its own compiler
// process, several at a time, with `$CXX` (or `c++`); the objects are
// archived with `$AR` (or `ar`). The C++ runtime is linked as `stdc++`
// unless `KESTRIX_CXX_STDLIB` names another one (an empty value links
// none).

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

include!("probe.rs");

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("set by cargo"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("set by cargo"));
    let core = manifest.join("../../core");
    let src_dir = core.join("src");
    let include_dir = core.join("include");

    for var in ["CXX", "CXXFLAGS", "AR", "KESTRIX_CXX_STDLIB"] {
        println!("cargo::rerun-if-env-changed={var}");
    }
    println!("cargo::rerun-if-changed=build.rs");
    println!("cargo::rerun-if-changed=probe.rs");

    let list = core.join("sources.txt");
    println!("cargo::rerun-if-changed={}", list.display());
    let sources = read_sources(&list);
    for s in &sources {
        println!("cargo::rerun-if-changed={}", src_dir.join(s).display());
    }
    let mut headers = Vec::new();
    collect_headers(&src_dir, &mut headers);
    collect_headers(&include_dir, &mut headers);
    headers.sort();
    for h in &headers {
        println!("cargo::rerun-if-changed={}", h.display());
    }

    let cxx = env::var_os("CXX").unwrap_or_else(|| "c++".into());
    let mut flags: Vec<OsString> = ["-std=c++20", "-O2", "-fPIC", "-fvisibility=hidden", "-c"]
        .iter()
        .map(OsString::from)
        .collect();
    flags.push("-I".into());
    flags.push(src_dir.clone().into_os_string());
    flags.push("-I".into());
    flags.push(include_dir.into_os_string());
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(OsString::from));
    }

    let obj_dir = out_dir.join("obj");
    fs::create_dir_all(&obj_dir).expect("create the object directory");
    let objects = compile_all(&cxx, &flags, &src_dir, &obj_dir, &sources);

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
    if probe_provide(&out_dir) {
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

/// Every `.h` file below `dir`, walked with an explicit stack.
fn collect_headers(dir: &Path, out: &mut Vec<PathBuf>) {
    let mut stack = vec![dir.to_path_buf()];
    while let Some(d) = stack.pop() {
        let Ok(entries) = fs::read_dir(&d) else {
            continue;
        };
        for entry in entries.flatten() {
            let path = entry.path();
            if path.is_dir() {
                stack.push(path);
            } else if path.extension().is_some_and(|e| e == "h") {
                out.push(path);
            }
        }
    }
}

/// Compiles every source, one compiler process per translation unit,
/// several at once. Returns the objects in list order;
/// panics with the compiler's output when one fails.
fn compile_all(
    cxx: &OsString,
    flags: &[OsString],
    src_dir: &Path,
    obj_dir: &Path,
    sources: &[String],
) -> Vec<PathBuf> {
    let objects: Vec<PathBuf> = sources
        .iter()
        .map(|s| obj_dir.join(format!("{}.o", s.replace(['/', '\\'], "_"))))
        .collect();
    // Largest sources first, so that the longest compiles do not start
    // last when there are fewer cores than translation units.
    let mut order: Vec<usize> = (0..sources.len()).collect();
    order.sort_by_key(|&i| {
        std::cmp::Reverse(fs::metadata(src_dir.join(&sources[i])).map_or(0, |m| m.len()))
    });
    let next = AtomicUsize::new(0);
    let failures = Mutex::new(Vec::new());
    // As many at once as cargo's job count (NUM_JOBS, from `-j`), else the
    // machine's cores.
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok());
    let cores = thread::available_parallelism().map_or(4, usize::from);
    let workers = jobs.unwrap_or(cores).clamp(1, sources.len().max(1));
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| {
                while let Some(&i) = order.get(next.fetch_add(1, Ordering::Relaxed)) {
                    let src = src_dir.join(&sources[i]);
                    let result = Command::new(cxx)
                        .args(flags)
                        .arg(&src)
                        .arg("-o")
                        .arg(&objects[i])
                        .output();
                    let failure = match result {
                        Ok(out) if out.status.success() => {
                            // Warnings are shown, not hidden.
                            if !out.stderr.is_empty() {
                                println!(
                                    "cargo::warning={}: {}",
                                    sources[i],
                                    String::from_utf8_lossy(&out.stderr)
                                        .lines()
                                        .next()
                                        .unwrap_or("")
                                );
                            }
                            None
                        }
                        Ok(out) => Some(format!(
                            "{} failed on {}:\n{}",
                            cxx.to_string_lossy(),
                            src.display(),
                            String::from_utf8_lossy(&out.stderr)
                        )),
                        Err(e) => Some(format!("cannot run {}: {e}", cxx.to_string_lossy())),
                    };
                    if let Some(f) = failure {
                        failures
                            .lock()
                            .unwrap_or_else(std::sync::PoisonError::into_inner)
                            .push(f);
                    }
                }
            });
        }
    });
    let failures = failures
        .into_inner()
        .unwrap_or_else(std::sync::PoisonError::into_inner);
    assert!(
        failures.is_empty(),
        "building the kestrix core failed:\n{}",
        failures.join("\n")
    );
    objects
}
