// The C++ half of a build script, shared by the derive crate's build.rs and
// the command-line tool's (which `include!` this file): chooses the
// compiler, its flags, the archiver and the C++ runtime from cargo's target
// variables, compiles the sources as a few unity translation units at once,
// archives the objects into a static library and prints the link lines.
//
// The tools come from the variables Rust build scripts conventionally read,
// each looked up as `<VAR>_<target>` (the triple with dashes, then with
// underscores), then `HOST_<VAR>` (`TARGET_<VAR>` when the target is not the
// host), then `<VAR>`:
//
//   CXX       the compiler; a wrapper and arguments may come with it
//             (`ccache c++ -m64`), the value is split on whitespace
//   CXXFLAGS  added to every compilation, after kestrix's own flags
//   AR        the archiver
//
// A proc macro runs inside the compiler, so it is built for the host: cargo
// runs its build script with TARGET set to the host triple, in a cross build
// too. The derive therefore reads `CXX_<host triple>`, then `HOST_CXX`, then
// `CXX`.
//
// The compiler family follows the target: MSVC (`cl.exe` options, `lib.exe`
// archives, the C++ runtime chosen by the objects themselves) when
// CARGO_CFG_TARGET_ENV is `msvc`, else the GNU-style driver (g++ or clang++,
// `ar`) of Linux, the BSDs, Apple and MinGW. There the C++ runtime linked is
// the one whose headers the compilation read (libc++ or libstdc++), else the
// one a `-stdlib=` flag names, else the platform's usual one; the variable
// KESTRIX_CXX_STDLIB overrides it (an empty value links none).

use std::env;
use std::ffi::OsString;
use std::fs;
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

/// Most unity units compiled at once. Each unit past the first repeats the
/// core's base headers and shared templates: unoptimised, one unit compiles
/// in about 5.0 G instructions, two in 5.5 G and three in 5.9 G, while two
/// halve the wall time of one on a machine with cores to spare.
const MAX_UNITS: usize = 2;

/// Optimisation level of the core. The core uses no standard containers,
/// and its small accessors are inlined even unoptimised, so -O0 runs a
/// derive about half as fast as -Og (a five-variant enum in about 0.6 M
/// instructions instead of 0.3 M) and compiles in about two thirds of the
/// instructions (5.5 G against 7.5 G for two units).
const OPT_LEVEL: &str = "-O0";

/// MSVC's nearest: /O1 still inlines (/Ob2) but spends less than /O2.
const MSVC_OPT_LEVEL: &str = "/O1";

/// Compilers tried, in order, when no variable names one.
const GNU_COMPILERS: [&str; 3] = ["c++", "clang++", "g++"];
const MSVC_COMPILERS: [&str; 1] = ["cl.exe"];

/// The C++ toolchain of one build, read from the environment.
struct Toolchain {
    msvc: bool,
    windows: bool,
    /// The platform links libc++ unless told otherwise.
    libcxx_platform: bool,
    /// The compiler command from a variable (the program, then the words
    /// that came with it), or empty for the defaults.
    compiler: Vec<String>,
    /// The variable `compiler` came from, for messages.
    compiler_var: String,
    /// The other variables that name the compiler, for messages.
    compiler_vars: String,
    cxxflags: Vec<String>,
    ar: Vec<String>,
    /// MSVC's C runtime: /MD, or /MT where it is linked statically.
    msvc_crt: &'static str,
    units: usize,
}

impl Toolchain {
    fn from_env() -> Toolchain {
        let target = env::var("TARGET").expect("set by cargo");
        let host = env::var("HOST").unwrap_or_else(|_| target.clone());
        let kind = if target == host { "HOST" } else { "TARGET" };
        // The cfg variables, or the triple when a runner does not set them.
        let cfg = |name: &str, value: &str, in_triple: &str| match env::var(name) {
            Ok(v) => v == value,
            Err(_) => target.contains(in_triple),
        };
        let msvc = cfg("CARGO_CFG_TARGET_ENV", "msvc", "-msvc");
        let windows = cfg("CARGO_CFG_TARGET_OS", "windows", "-windows");
        let libcxx_platform = cfg("CARGO_CFG_TARGET_VENDOR", "apple", "-apple-")
            || cfg("CARGO_CFG_TARGET_OS", "freebsd", "-freebsd")
            || cfg("CARGO_CFG_TARGET_OS", "openbsd", "-openbsd");
        let crt_static = env::var("CARGO_CFG_TARGET_FEATURE")
            .is_ok_and(|f| f.split(',').any(|f| f == "crt-static"));

        let (compiler_var, compiler) = tool_var("CXX", &target, kind);
        let (_, cxxflags) = tool_var("CXXFLAGS", &target, kind);
        let (_, ar) = tool_var("AR", &target, kind);
        println!("cargo::rerun-if-env-changed=KESTRIX_CXX_STDLIB");
        let jobs = env::var("NUM_JOBS")
            .ok()
            .and_then(|n| n.parse::<usize>().ok())
            .unwrap_or(MAX_UNITS);
        Toolchain {
            msvc,
            windows,
            libcxx_platform,
            compiler,
            compiler_var,
            compiler_vars: format!("CXX_{target} or {kind}_CXX"),
            cxxflags,
            ar,
            msvc_crt: if crt_static { "/MT" } else { "/MD" },
            units: jobs.clamp(1, MAX_UNITS),
        }
    }

    /// The options of every compilation, before the unit's own.
    fn flags(&self, include_dirs: &[&Path]) -> Vec<OsString> {
        let mut flags: Vec<OsString> = Vec::new();
        if self.msvc {
            for flag in [
                "/nologo",
                "/std:c++20",
                "/EHsc",
                MSVC_OPT_LEVEL,
                self.msvc_crt,
            ] {
                flags.push(flag.into());
            }
            for dir in include_dirs {
                flags.push(joined("/I", dir));
            }
        } else {
            flags.push("-std=c++20".into());
            flags.push(OPT_LEVEL.into());
            // Position-independent code and hidden symbols for the shared
            // object the proc macro is; neither applies to Windows' DLLs.
            if !self.windows {
                flags.push("-fPIC".into());
                flags.push("-fvisibility=hidden".into());
            }
            for dir in include_dirs {
                flags.push("-I".into());
                flags.push(dir.as_os_str().into());
            }
        }
        for flag in &self.cxxflags {
            flags.push(flag.into());
        }
        flags
    }

    /// Compiles `units` (each in a compiler process of its own, all at once,
    /// objects and dependency files in `out_dir`), archives them as the
    /// static library `name` and prints its link lines and those of the C++
    /// runtime. The build is rerun when a file under one of `watch` that a
    /// compilation read changes.
    fn build_library(
        &self,
        name: &str,
        units: &[PathBuf],
        include_dirs: &[&Path],
        watch: &[&Path],
        out_dir: &Path,
    ) {
        let flags = self.flags(include_dirs);
        let objects = self.compile_all(&flags, units, out_dir);

        // libc++ or libstdc++, as the headers read tell (None: not known).
        let mut libcxx_seen = None;
        let mut deps = Vec::new();
        let mut all_read = !self.msvc;
        for unit in units {
            let dep_file = out_dir.join(file_stem(unit)).with_extension("d");
            if !self.msvc && !read_dependencies(&dep_file, watch, &mut deps, &mut libcxx_seen) {
                all_read = false;
            }
        }
        if !all_read {
            // MSVC writes no dependency files: watch the whole directories.
            for dir in watch {
                deps.push(dir.to_string_lossy().into_owned());
            }
        }
        for dep in &deps {
            println!("cargo::rerun-if-changed={dep}");
        }

        let lib = if self.msvc {
            out_dir.join(format!("{name}.lib"))
        } else {
            out_dir.join(format!("lib{name}.a"))
        };
        let _ = fs::remove_file(&lib);
        let mut ar_words = self.ar.clone();
        if ar_words.is_empty() {
            ar_words.push(if self.msvc { "lib.exe" } else { "ar" }.to_owned());
        }
        let mut ar = Command::new(&ar_words[0]);
        ar.args(&ar_words[1..]);
        if self.msvc {
            ar.arg("/NOLOGO").arg(joined("/OUT:", &lib));
        } else {
            ar.arg("crs").arg(&lib);
        }
        let status = ar
            .args(&objects)
            .status()
            .unwrap_or_else(|e| panic!("cannot run the archiver {}: {e}", ar_words.join(" ")));
        assert!(
            status.success(),
            "{} failed to archive {}",
            ar_words.join(" "),
            lib.display()
        );

        println!("cargo::rustc-link-search=native={}", out_dir.display());
        println!("cargo::rustc-link-lib=static={name}");
        if let Some(runtime) = self.runtime(libcxx_seen) {
            println!("cargo::rustc-link-lib={runtime}");
        }
    }

    /// The C++ runtime library to link, if any.
    fn runtime(&self, libcxx_seen: Option<bool>) -> Option<String> {
        if let Ok(name) = env::var("KESTRIX_CXX_STDLIB") {
            return if name.is_empty() { None } else { Some(name) };
        }
        if self.msvc {
            // cl.exe names the runtime matching /MD or /MT in each object.
            return None;
        }
        let mut libcxx = self.libcxx_platform;
        if let Some(seen) = libcxx_seen {
            libcxx = seen;
        } else {
            for word in self.compiler.iter().chain(&self.cxxflags) {
                match word.as_str() {
                    "-stdlib=libc++" => libcxx = true,
                    "-stdlib=libstdc++" => libcxx = false,
                    _ => {}
                }
            }
        }
        Some(if libcxx { "c++" } else { "stdc++" }.to_owned())
    }

    /// Runs the compiler on every unit at once and waits for all of them.
    /// Returns the objects; panics with the compiler's output when one
    /// fails, or with what kestrix needs when there is no compiler.
    fn compile_all(&self, flags: &[OsString], units: &[PathBuf], out_dir: &Path) -> Vec<PathBuf> {
        let mut candidates: Vec<Vec<String>> = Vec::new();
        if self.compiler.is_empty() {
            let defaults: &[&str] = if self.msvc {
                &MSVC_COMPILERS
            } else {
                &GNU_COMPILERS
            };
            for name in defaults {
                candidates.push(vec![(*name).to_owned()]);
            }
        } else {
            candidates.push(self.compiler.clone());
        }
        let mut objects = Vec::new();
        let mut children = Vec::new();
        // The first unit settles which candidate runs: the first one there is.
        let mut chosen = 0;
        for unit in units {
            let object =
                out_dir
                    .join(file_stem(unit))
                    .with_extension(if self.msvc { "obj" } else { "o" });
            loop {
                match self.spawn(&candidates[chosen], flags, unit, &object) {
                    Err(e) if e.kind() == ErrorKind::NotFound && chosen + 1 < candidates.len() => {
                        chosen += 1;
                    }
                    Err(e) if e.kind() == ErrorKind::NotFound => {
                        panic!("{}", self.no_compiler(&candidates, &e))
                    }
                    child => {
                        children.push(child);
                        break;
                    }
                }
            }
            objects.push(object);
        }
        let cxx = candidates[chosen].join(" ");
        let mut failures = Vec::new();
        for (unit, child) in units.iter().zip(children) {
            let out = match child.and_then(Child::wait_with_output) {
                Ok(out) => out,
                Err(e) => {
                    failures.push(format!("cannot run {cxx}: {e}"));
                    continue;
                }
            };
            // cl.exe reports on standard output, and names the file first.
            let mut text = String::from_utf8_lossy(&out.stdout).into_owned();
            text.push_str(&String::from_utf8_lossy(&out.stderr));
            if out.status.success() {
                // Warnings are shown, not hidden.
                let name = unit.file_name().map(|n| n.to_string_lossy().into_owned());
                for line in text.lines() {
                    if Some(line.trim()) != name.as_deref() && !line.trim().is_empty() {
                        println!("cargo::warning={line}");
                        break;
                    }
                }
            } else {
                failures.push(format!("{cxx} failed on {}:\n{text}", unit.display()));
            }
        }
        assert!(
            failures.is_empty(),
            "building the kestrix core failed:\n{}",
            failures.join("\n")
        );
        objects
    }

    fn spawn(
        &self,
        cxx: &[String],
        flags: &[OsString],
        unit: &Path,
        object: &Path,
    ) -> std::io::Result<Child> {
        let mut cmd = Command::new(&cxx[0]);
        cmd.args(&cxx[1..]).args(flags);
        if self.msvc {
            cmd.arg("/c").arg(unit).arg(joined("/Fo", object));
        } else {
            // -MD rather than -MMD: the system headers listed tell which C++
            // runtime the compiler uses.
            cmd.arg("-MD")
                .arg("-MF")
                .arg(object.with_extension("d"))
                .arg("-c")
                .arg(unit)
                .arg("-o")
                .arg(object);
        }
        cmd.stdout(Stdio::piped()).stderr(Stdio::piped()).spawn()
    }

    /// The message for a build without a C++ compiler.
    fn no_compiler(&self, tried: &[Vec<String>], error: &std::io::Error) -> String {
        let mut names = Vec::new();
        for words in tried {
            names.push(words.join(" "));
        }
        let found = if self.compiler_var.is_empty() {
            format!("none was found (tried {})", names.join(", "))
        } else {
            format!(
                "{} names `{}`, which cannot be run ({error})",
                self.compiler_var,
                names.join(" ")
            )
        };
        let hint = if self.msvc {
            "run the build from a Visual Studio developer prompt, where cl.exe is on PATH, or set"
        } else {
            "install g++ or clang++, or set"
        };
        format!(
            "kestrix compiles its derive core from C++ sources and needs a C++20 compiler, but {found}; \
             {hint} CXX (or {}) to the compiler's command",
            self.compiler_vars
        )
    }
}

/// The value of the first of `<VAR>_<target>`, `<VAR>_<target_with_underscores>`,
/// `<KIND>_<VAR>` and `<VAR>` that is set and not blank, split on
/// whitespace, with that variable's name; empty when none is set. All of
/// them are watched.
fn tool_var(var: &str, target: &str, kind: &str) -> (String, Vec<String>) {
    let names = [
        format!("{var}_{target}"),
        format!("{var}_{}", target.replace('-', "_")),
        format!("{kind}_{var}"),
        var.to_owned(),
    ];
    let mut found = (String::new(), Vec::new());
    for name in names {
        println!("cargo::rerun-if-env-changed={name}");
        if !found.1.is_empty() {
            continue;
        }
        if let Some(value) = env::var_os(&name) {
            let Some(text) = value.to_str() else {
                panic!("{name} is not valid UTF-8");
            };
            let mut words = Vec::new();
            for word in text.split_whitespace() {
                words.push(word.to_owned());
            }
            if !words.is_empty() {
                found = (name, words);
            }
        }
    }
    found
}

/// `prefix` and `path` as one argument (`/Fo<path>`).
fn joined(prefix: &str, path: &Path) -> OsString {
    let mut arg = OsString::from(prefix);
    arg.push(path);
    arg
}

fn file_stem(path: &Path) -> &std::ffi::OsStr {
    path.file_stem().expect("a source file name")
}

/// The source paths of a source list, below `src_dir`: one per line, `#`
/// starts a comment line, blank lines are skipped.
fn read_sources(list: &Path, src_dir: &Path) -> Vec<PathBuf> {
    let text =
        fs::read_to_string(list).unwrap_or_else(|e| panic!("cannot read {}: {e}", list.display()));
    let mut sources = Vec::new();
    for line in text.lines() {
        let line = line.trim();
        if !line.is_empty() && !line.starts_with('#') {
            sources.push(src_dir.join(line));
        }
    }
    sources
}

/// Writes `count` unity sources `<stem>_<i>.cpp` into `out_dir`, the
/// sources dealt out by size (largest first, each to the lightest unit) so
/// the units take about as long. Returns their paths; a unit that would be
/// empty is left out.
fn write_units(out_dir: &Path, stem: &str, sources: &[PathBuf], count: usize) -> Vec<PathBuf> {
    // Plain loops rather than sorting: the build script itself is compiled
    // unoptimised on every clean build, and each generic helper costs there.
    let mut sized: Vec<(u64, &Path)> = Vec::new();
    for path in sources {
        let size = fs::metadata(path).map_or(0, |m| m.len());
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
        // Forward slashes: every compiler takes them, and a backslash in an
        // include name is not portable.
        unit.1.push_str(&path.to_string_lossy().replace('\\', "/"));
        unit.1.push_str("\"\n");
    }
    let mut paths = Vec::new();
    for (i, (_, text)) in units.iter().enumerate() {
        if text.is_empty() {
            continue;
        }
        let path = out_dir.join(format!("{stem}_{i}.cpp"));
        fs::write(&path, text).unwrap_or_else(|e| panic!("cannot write {}: {e}", path.display()));
        paths.push(path);
    }
    paths
}

/// Adds every file of the compiler's dependency file that lies under one of
/// `watch` to `deps`; of the others (system headers), notes in `libcxx`
/// whether they are libc++'s or libstdc++'s. False when there is no
/// readable dependency file.
fn read_dependencies(
    dep_file: &Path,
    watch: &[&Path],
    deps: &mut Vec<String>,
    libcxx: &mut Option<bool>,
) -> bool {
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
            ' ' | '\n' | '\r' | '\t' => take_dependency(&mut path, watch, deps, libcxx),
            _ => path.push(c),
        }
    }
    take_dependency(&mut path, watch, deps, libcxx);
    true
}

fn take_dependency(
    path: &mut String,
    watch: &[&Path],
    deps: &mut Vec<String>,
    libcxx: &mut Option<bool>,
) {
    if path.is_empty() {
        return;
    }
    let mut watched = false;
    for dir in watch {
        watched |= Path::new(path.as_str()).starts_with(dir);
    }
    if watched {
        if !deps.contains(path) {
            deps.push(std::mem::take(path));
        }
    } else if path.ends_with("c++config.h") {
        // Every libstdc++ header includes bits/c++config.h ...
        *libcxx = Some(false);
    } else if path.ends_with("__config") {
        // ... and every libc++ header includes __config.
        *libcxx = Some(true);
    }
    path.clear();
}
