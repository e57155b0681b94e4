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

// This file is compiled unoptimised on every clean build of a user's crate,
// before anything else of kestrix can start, so it is written to compile
// small: every command is one `Vec<OsString>`, strings are searched and
// joined by the plain loops below rather than through the generic pattern
// and `join` machinery, and failures go through one panicking helper.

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
        let cross = match env::var("HOST") {
            Ok(host) => host != target,
            Err(_) => false,
        };
        let kind = if cross { "TARGET" } else { "HOST" };
        let msvc = cfg_is("CARGO_CFG_TARGET_ENV", "msvc", &target, "-msvc");
        let windows = cfg_is("CARGO_CFG_TARGET_OS", "windows", &target, "-windows");
        let libcxx_platform = cfg_is("CARGO_CFG_TARGET_VENDOR", "apple", &target, "-apple-")
            || cfg_is("CARGO_CFG_TARGET_OS", "freebsd", &target, "-freebsd")
            || cfg_is("CARGO_CFG_TARGET_OS", "openbsd", &target, "-openbsd");
        // `crt-static` is one of the comma-separated features.
        let mut features = String::from(",");
        features.push_str(&env::var("CARGO_CFG_TARGET_FEATURE").unwrap_or_default());
        features.push(',');
        let crt_static = find(&features, ",crt-static,").is_some();

        let (compiler_var, compiler) = tool_var("CXX", &target, kind);
        let (_, cxxflags) = tool_var("CXXFLAGS", &target, kind);
        let (_, ar) = tool_var("AR", &target, kind);
        println!("cargo::rerun-if-env-changed=KESTRIX_CXX_STDLIB");
        let mut compiler_vars = String::from("CXX_");
        compiler_vars.push_str(&target);
        compiler_vars.push_str(" or ");
        compiler_vars.push_str(kind);
        compiler_vars.push_str("_CXX");
        Toolchain {
            msvc,
            windows,
            libcxx_platform,
            compiler,
            compiler_var,
            compiler_vars,
            cxxflags,
            ar,
            msvc_crt: if crt_static { "/MT" } else { "/MD" },
            units: units_for_jobs(&env::var("NUM_JOBS").unwrap_or_default()),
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
                flags.push(dir.as_os_str().to_owned());
            }
        }
        push_words(&mut flags, &self.cxxflags);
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
        for object in &objects {
            if !self.msvc
                && !read_dependencies(&object.with_extension("d"), watch, &mut deps, &mut libcxx_seen)
            {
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

        let mut file = String::new();
        if !self.msvc {
            file.push_str("lib");
        }
        file.push_str(name);
        file.push_str(if self.msvc { ".lib" } else { ".a" });
        let lib = out_dir.join(file);
        let _ = fs::remove_file(&lib);
        let mut ar_words = self.ar.clone();
        if ar_words.is_empty() {
            ar_words.push(if self.msvc { "lib.exe" } else { "ar" }.to_owned());
        }
        let mut command = Vec::new();
        push_words(&mut command, &ar_words);
        if self.msvc {
            command.push("/NOLOGO".into());
            command.push(joined("/OUT:", &lib));
        } else {
            command.push("crs".into());
            command.push(lib.as_os_str().to_owned());
        }
        for object in objects {
            command.push(object.into_os_string());
        }
        let ar = join(&ar_words, " ");
        let status = match program(&command).status() {
            Ok(status) => status,
            Err(e) => fail("cannot run the archiver", &ar, &e),
        };
        assert!(status.success(), "{ar} failed to archive {}", lib.display());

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
            for words in [&self.compiler, &self.cxxflags] {
                for word in words {
                    if word == "-stdlib=libc++" {
                        libcxx = true;
                    } else if word == "-stdlib=libstdc++" {
                        libcxx = false;
                    }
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
            let object = out_dir
                .join(unit.file_stem().expect("a source file name"))
                .with_extension(if self.msvc { "obj" } else { "o" });
            let mut args = flags.to_vec();
            if self.msvc {
                args.push("/c".into());
                args.push(unit.as_os_str().to_owned());
                args.push(joined("/Fo", &object));
            } else {
                // -MD rather than -MMD: the system headers listed tell which
                // C++ runtime the compiler uses.
                args.push("-MD".into());
                args.push("-MF".into());
                args.push(object.with_extension("d").into_os_string());
                args.push("-c".into());
                args.push(unit.as_os_str().to_owned());
                args.push("-o".into());
                args.push(object.as_os_str().to_owned());
            }
            loop {
                let mut command = Vec::new();
                push_words(&mut command, &candidates[chosen]);
                command.extend_from_slice(&args);
                let child = program(&command)
                    .stdout(Stdio::piped())
                    .stderr(Stdio::piped())
                    .spawn();
                match child {
                    Err(e) if e.kind() == ErrorKind::NotFound => {
                        if chosen + 1 < candidates.len() {
                            chosen += 1;
                        } else {
                            panic!("{}", self.no_compiler(&candidates, &e));
                        }
                    }
                    child => {
                        children.push(child);
                        break;
                    }
                }
            }
            objects.push(object);
        }
        let cxx = join(&candidates[chosen], " ");
        let mut failures = Vec::new();
        for (unit, child) in units.iter().zip(children) {
            let mut failure = String::new();
            match child.and_then(Child::wait_with_output) {
                Err(e) => {
                    failure.push_str("cannot run ");
                    failure.push_str(&cxx);
                    failure.push_str(": ");
                    failure.push_str(&e.to_string());
                }
                Ok(out) => {
                    // cl.exe reports on standard output, and names the file first.
                    let mut text = String::from_utf8_lossy(&out.stdout).into_owned();
                    text.push_str(&String::from_utf8_lossy(&out.stderr));
                    if out.status.success() {
                        // Warnings are shown, not hidden.
                        let name = unit.file_name().unwrap_or_default().to_string_lossy();
                        for line in text.lines() {
                            let line_text = line.trim();
                            if !line_text.is_empty() && line_text != name {
                                println!("cargo::warning={line}");
                                break;
                            }
                        }
                    } else {
                        failure.push_str(&cxx);
                        failure.push_str(" failed on ");
                        failure.push_str(&unit.to_string_lossy());
                        failure.push_str(":\n");
                        failure.push_str(&text);
                    }
                }
            }
            if !failure.is_empty() {
                failures.push(failure);
            }
        }
        assert!(
            failures.is_empty(),
            "building the kestrix core failed:\n{}",
            join(&failures, "\n")
        );
        objects
    }

    /// The message for a build without a C++ compiler.
    fn no_compiler(&self, tried: &[Vec<String>], error: &std::io::Error) -> String {
        let mut names = Vec::new();
        for words in tried {
            names.push(join(words, " "));
        }
        let mut text = String::from(
            "kestrix compiles its derive core from C++ sources and needs a C++20 compiler, but ",
        );
        if self.compiler_var.is_empty() {
            text.push_str("none was found (tried ");
            text.push_str(&join(&names, ", "));
            text.push(')');
        } else {
            text.push_str(&self.compiler_var);
            text.push_str(" names `");
            text.push_str(&join(&names, " "));
            text.push_str("`, which cannot be run (");
            text.push_str(&error.to_string());
            text.push(')');
        }
        text.push_str(if self.msvc {
            "; run the build from a Visual Studio developer prompt, where cl.exe is on PATH, or set"
        } else {
            "; install g++ or clang++, or set"
        });
        text.push_str(" CXX (or ");
        text.push_str(&self.compiler_vars);
        text.push_str(") to the compiler's command");
        text
    }
}

/// Whether the cfg variable `name` is `value`, or, when a runner does not
/// set the cfg variables, whether the target triple contains `in_triple`.
fn cfg_is(name: &str, value: &str, target: &str, in_triple: &str) -> bool {
    match env::var(name) {
        Ok(v) => v == value,
        Err(_) => find(target, in_triple).is_some(),
    }
}

/// The number of units for cargo's `NUM_JOBS`: the number it holds (decimal
/// digits after an optional `+`) within 1 to `MAX_UNITS`, else `MAX_UNITS`.
/// A number too large for `usize` gives `MAX_UNITS` as well.
fn units_for_jobs(jobs: &str) -> usize {
    let digits = jobs.strip_prefix('+').unwrap_or(jobs);
    if digits.is_empty() {
        return MAX_UNITS;
    }
    let mut n: usize = 0;
    for b in digits.bytes() {
        if !b.is_ascii_digit() {
            return MAX_UNITS;
        }
        n = n.saturating_mul(10).saturating_add(usize::from(b - b'0'));
    }
    n.clamp(1, MAX_UNITS)
}

/// The value of the first of `<VAR>_<target>`, `<VAR>_<target_with_underscores>`,
/// `<KIND>_<VAR>` and `<VAR>` that is set and not blank, split on
/// whitespace, with that variable's name; empty when none is set. All of
/// them are watched.
fn tool_var(var: &str, target: &str, kind: &str) -> (String, Vec<String>) {
    let mut dashes = String::from(var);
    dashes.push('_');
    let mut underscores = dashes.clone();
    dashes.push_str(target);
    for c in target.chars() {
        underscores.push(if c == '-' { '_' } else { c });
    }
    let mut kind_var = String::from(kind);
    kind_var.push('_');
    kind_var.push_str(var);
    let mut found = (String::new(), Vec::new());
    for name in [dashes, underscores, kind_var, var.to_owned()] {
        println!("cargo::rerun-if-env-changed={name}");
        if !found.1.is_empty() {
            continue;
        }
        if let Some(value) = env::var_os(&name) {
            let Some(text) = value.to_str() else {
                panic!("{name} is not valid UTF-8");
            };
            let mut words = Vec::new();
            let mut word = String::new();
            for c in text.chars() {
                if !c.is_whitespace() {
                    word.push(c);
                } else if !word.is_empty() {
                    words.push(std::mem::take(&mut word));
                }
            }
            if !word.is_empty() {
                words.push(word);
            }
            if !words.is_empty() {
                found = (name, words);
            }
        }
    }
    found
}

/// The byte offset of the first `part` in `text`.
fn find(text: &str, part: &str) -> Option<usize> {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    let mut at = 0;
    while at + part.len() <= text.len() {
        if &text[at..at + part.len()] == part {
            return Some(at);
        }
        at += 1;
    }
    None
}

/// `words` joined by `separator`.
fn join(words: &[String], separator: &str) -> String {
    let mut text = String::new();
    for (i, word) in words.iter().enumerate() {
        if i > 0 {
            text.push_str(separator);
        }
        text.push_str(word);
    }
    text
}

/// Appends `words` to a command line.
fn push_words(command: &mut Vec<OsString>, words: &[String]) {
    for word in words {
        command.push(word.into());
    }
}

/// The command `words` (the program, then its arguments).
fn program(words: &[OsString]) -> Command {
    let mut command = Command::new(&words[0]);
    command.args(&words[1..]);
    command
}

/// Panics with "`what` `subject`: `error`", as the caller.
#[track_caller]
fn fail(what: &str, subject: &str, error: &std::io::Error) -> ! {
    panic!("{what} {subject}: {error}")
}

/// `prefix` and `path` as one argument (`/Fo<path>`).
fn joined(prefix: &str, path: &Path) -> OsString {
    let mut arg = OsString::from(prefix);
    arg.push(path);
    arg
}

/// The source paths of a source list, below `src_dir`: one per line, `#`
/// starts a comment line, blank lines are skipped.
fn read_sources(list: &Path, src_dir: &Path) -> Vec<PathBuf> {
    let text = match fs::read_to_string(list) {
        Ok(text) => text,
        Err(e) => fail("cannot read", &list.to_string_lossy(), &e),
    };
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
    // Plain loops rather than sorting: each generic helper costs here.
    let mut sized: Vec<(u64, &Path)> = Vec::new();
    for path in sources {
        let size = match fs::metadata(path) {
            Ok(m) => m.len(),
            Err(_) => 0,
        };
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
    let mut units: Vec<(u64, String)> = Vec::new();
    for _ in 0..count {
        units.push((0, String::new()));
    }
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
        for c in path.to_string_lossy().chars() {
            unit.1.push(if c == '\\' { '/' } else { c });
        }
        unit.1.push_str("\"\n");
    }
    let mut paths = Vec::new();
    for (i, (_, text)) in units.iter().enumerate() {
        if text.is_empty() {
            continue;
        }
        let mut file = String::from(stem);
        file.push('_');
        file.push_str(&i.to_string());
        file.push_str(".cpp");
        let path = out_dir.join(file);
        if let Err(e) = fs::write(&path, text) {
            fail("cannot write", &path.to_string_lossy(), &e);
        }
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
    // written `\ `. Every byte looked at is ASCII, so the runs of other
    // bytes between them are whole characters.
    let body = match find(&text, ": ") {
        Some(at) => &text[at + 2..],
        None => "",
    };
    let bytes = body.as_bytes();
    let mut path = String::new();
    let mut run = 0;
    let mut at = 0;
    while at < bytes.len() {
        let next = bytes.get(at + 1).copied();
        match bytes[at] {
            b'\\' if next == Some(b' ') => {
                path.push_str(&body[run..at]);
                path.push(' ');
                at += 1;
                run = at + 1;
            }
            b'\\' if next == Some(b'\n') || next == Some(b'\r') => {
                path.push_str(&body[run..at]);
                run = at + 1;
            }
            b' ' | b'\n' | b'\r' | b'\t' => {
                path.push_str(&body[run..at]);
                run = at + 1;
                take_dependency(&mut path, watch, deps, libcxx);
            }
            _ => {}
        }
        at += 1;
    }
    path.push_str(&body[run..]);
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
