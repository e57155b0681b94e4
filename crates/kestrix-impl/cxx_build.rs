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
// Without a compiler variable the first of `clang++`, `c++` and `g++` that
// can be run builds the core (`cl.exe` for MSVC): unoptimised, clang++
// compiles it in about half of g++'s instructions, and `c++` is often g++.
// When one of them fails on a unit, every unit is compiled again by the
// next; a compiler a variable names is used alone.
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
// before anything of kestrix can start, so it is written to compile small:
// every command is one `Vec<OsString>`, texts are put together by `cat` from
// a slice of parts, printed by `say` and panicked with by `die`, and strings
// are searched by plain loops rather than through the generic pattern,
// `join` and `format!` machinery.

/// Most unity units compiled at once (fewer when cargo's `NUM_JOBS` says so).
/// Each unit past the first repeats the core's base headers and shared
/// templates: unoptimised, clang++ compiles one unit in about 2.2 G
/// instructions, two in 2.5 G, three in 2.7 G and four in 2.9 G (g++ about
/// twice as many). On a machine with cores to spare, three take about 0.54 s
/// of wall time against 0.69 s for two and 1.3 s for one; a fourth saves
/// only some 0.03 s more for about 0.2 s more CPU. On two cores cargo says
/// two, which take about as long as one there.
const MAX_UNITS: usize = 3;

/// Optimisation level of the core. The core uses no standard containers,
/// and its small accessors are inlined even unoptimised, so -O0 runs a
/// derive (a five-variant enum) in about 53 k instructions against 30 k at
/// -O1 and 29 k at -O2, while the three units compile in 2.7 G
/// instructions against 11.7 G and 13.3 G. Compiling only the builder at
/// -O1, in a unit of its own, saves 7 k a derive for 1.0 G more to
/// compile: that pays back only past some 150,000 derives a build.
const OPT_LEVEL: &str = "-O0";

/// MSVC's nearest: /O1 still inlines (/Ob2) but spends less than /O2.
const MSVC_OPT_LEVEL: &str = "/O1";

/// Compilers tried, in order, when no variable names one. clang++ 14
/// compiles the core's three units at -O0 in 2.7 G instructions against
/// g++ 12's 5.5 G; `c++` (g++ on Debian) comes next, for systems with only
/// that name.
const GNU_COMPILERS: [&str; 3] = ["clang++", "c++", "g++"];
const MSVC_COMPILERS: [&str; 1] = ["cl.exe"];

/// The C++ toolchain of one build, read from the environment.
struct Toolchain {
    msvc: bool,
    windows: bool,
    /// The platform links libc++ unless told otherwise.
    libcxx_platform: bool,
    /// The compiler command from a variable (the program, then the words
    /// that came with it), or empty for the defaults.
    compiler: Vec<OsString>,
    /// The variable `compiler` came from, for messages.
    compiler_var: String,
    /// The other variables that name the compiler, for messages.
    compiler_vars: String,
    cxxflags: Vec<OsString>,
    ar: Vec<OsString>,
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
        let features = match env::var("CARGO_CFG_TARGET_FEATURE") {
            Ok(features) => cat(&[",", &features, ","]),
            Err(_) => String::new(),
        };
        let crt_static = find(&features, ",crt-static,").is_some();

        let mut compiler = Vec::new();
        let compiler_var = tool_var("CXX", &target, kind, &mut compiler);
        let mut cxxflags = Vec::new();
        tool_var("CXXFLAGS", &target, kind, &mut cxxflags);
        let mut ar = Vec::new();
        tool_var("AR", &target, kind, &mut ar);
        say(&["rerun-if-env-changed=KESTRIX_CXX_STDLIB"]);
        let jobs = match env::var("NUM_JOBS") {
            Ok(jobs) => units_for_jobs(&jobs),
            Err(_) => MAX_UNITS,
        };
        Toolchain {
            msvc,
            windows,
            libcxx_platform,
            compiler,
            compiler_var,
            compiler_vars: cat(&["CXX_", &target, " or ", kind, "_CXX"]),
            cxxflags,
            ar,
            msvc_crt: if crt_static { "/MT" } else { "/MD" },
            units: jobs,
        }
    }

    /// The options of every compilation, before the unit's own.
    fn flags(&self, include_dirs: &[&Path]) -> Vec<OsString> {
        let mut flags = Vec::new();
        if self.msvc {
            let own = ["/nologo", "/std:c++20", "/EHsc", MSVC_OPT_LEVEL, self.msvc_crt];
            push_args(&mut flags, &own);
            for dir in include_dirs {
                flags.push(joined("/I", dir));
            }
        } else {
            push_args(&mut flags, &["-std=c++20", OPT_LEVEL]);
            // Position-independent code and hidden symbols for the shared
            // object the proc macro is; neither applies to Windows' DLLs.
            if !self.windows {
                push_args(&mut flags, &["-fPIC", "-fvisibility=hidden"]);
            }
            for dir in include_dirs {
                push_args(&mut flags, &["-I"]);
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
        if !self.msvc {
            for object in &objects {
                let dep_file = object.with_extension("d");
                all_read &= read_dependencies(&dep_file, watch, &mut deps, &mut libcxx_seen);
            }
        }
        if !all_read {
            // MSVC writes no dependency files: watch the whole directories.
            for dir in watch {
                deps.push(lossy(dir));
            }
        }
        for dep in &deps {
            say(&["rerun-if-changed=", dep]);
        }

        let lib = if self.msvc {
            out_dir.join(cat(&[name, ".lib"]))
        } else {
            out_dir.join(cat(&["lib", name, ".a"]))
        };
        let _ = fs::remove_file(&lib);
        let mut command = Vec::new();
        if self.ar.is_empty() {
            push_args(&mut command, &[if self.msvc { "lib.exe" } else { "ar" }]);
        } else {
            push_words(&mut command, &self.ar);
        }
        let ar = words_text(&command, " ");
        if self.msvc {
            push_args(&mut command, &["/NOLOGO"]);
            command.push(joined("/OUT:", &lib));
        } else {
            push_args(&mut command, &["crs"]);
            command.push(lib.as_os_str().to_owned());
        }
        for object in &objects {
            command.push(object.as_os_str().to_owned());
        }
        match program(&command).status() {
            Ok(status) if status.success() => {}
            Ok(_) => die(&[&ar, " failed to archive ", &lossy(&lib)]),
            Err(e) => die(&["cannot run the archiver ", &ar, ": ", &e.to_string()]),
        }

        say(&["rustc-link-search=native=", &lossy(out_dir)]);
        say(&["rustc-link-lib=static=", name]);
        if let Some(runtime) = self.runtime(libcxx_seen) {
            say(&["rustc-link-lib=", &runtime]);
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
    ///
    /// Without a compiler variable each default is tried in turn: one that
    /// cannot be run is skipped, and when one fails on a unit every unit is
    /// compiled again by the next (a clang++ may be installed that cannot
    /// build C++, when the GCC installation it picks lacks libstdc++'s
    /// headers). The last one's failure is the one reported. A compiler
    /// named by a variable is used alone.
    fn compile_all(&self, flags: &[OsString], units: &[PathBuf], out_dir: &Path) -> Vec<PathBuf> {
        let defaults: &[&str] = if self.msvc {
            &MSVC_COMPILERS
        } else {
            &GNU_COMPILERS
        };
        let choices = if self.compiler.is_empty() { defaults.len() } else { 1 };
        let mut objects = Vec::new();
        for unit in units {
            let stem = unit.file_stem().expect("a source file name");
            objects.push(out_dir.join(stem).with_extension(if self.msvc { "obj" } else { "o" }));
        }
        // The compilers that ran and failed, and the last one's failures.
        let mut tried = String::new();
        let mut failures = String::new();
        'compilers: for chosen in 0..choices {
            let mut children = Vec::new();
            for k in 0..units.len() {
                let mut command = Vec::new();
                if self.compiler.is_empty() {
                    push_args(&mut command, &[defaults[chosen]]);
                } else {
                    push_words(&mut command, &self.compiler);
                }
                push_words(&mut command, flags);
                self.unit_args(&mut command, &units[k], &objects[k]);
                let mut program = program(&command);
                let child = program.stdout(Stdio::piped()).stderr(Stdio::piped()).spawn();
                match child {
                    // The first unit settles whether this compiler is there.
                    Err(e) if e.kind() == ErrorKind::NotFound && k == 0 => {
                        if chosen + 1 == choices && tried.is_empty() {
                            die(&[&self.no_compiler(defaults, &e)]);
                        }
                        continue 'compilers;
                    }
                    child => children.push(child),
                }
            }
            let cxx = if self.compiler.is_empty() {
                defaults[chosen].to_owned()
            } else {
                words_text(&self.compiler, " ")
            };
            failures.clear();
            for (unit, child) in units.iter().zip(children) {
                let failure = match child.and_then(Child::wait_with_output) {
                    Ok(out) => {
                        // cl.exe reports on standard output, and names the file first.
                        let mut text = String::from_utf8_lossy(&out.stdout).into_owned();
                        text.push_str(&String::from_utf8_lossy(&out.stderr));
                        if out.status.success() {
                            show_warning(&text, unit);
                            continue;
                        }
                        cat(&[&cxx, " failed on ", &lossy(unit), ":\n", &text])
                    }
                    Err(e) => cat(&["cannot run ", &cxx, ": ", &e.to_string()]),
                };
                failures.push_str(if failures.is_empty() { "" } else { "\n" });
                failures.push_str(&failure);
            }
            if failures.is_empty() {
                return objects;
            }
            tried.push_str(if tried.is_empty() { "" } else { ", " });
            tried.push_str(&cxx);
        }
        let tried = if self.compiler.is_empty() { cat(&[" (tried ", &tried, ")"]) } else { String::new() };
        die(&["building the kestrix core failed", &tried, ":\n", &failures]);
    }

    /// Appends the arguments that compile `unit` into `object`.
    fn unit_args(&self, command: &mut Vec<OsString>, unit: &Path, object: &Path) {
        if self.msvc {
            push_args(command, &["/c"]);
            command.push(unit.as_os_str().to_owned());
            command.push(joined("/Fo", object));
        } else {
            // -MD rather than -MMD: the system headers listed tell which C++
            // runtime the compiler uses.
            push_args(command, &["-MD", "-MF"]);
            command.push(object.with_extension("d").into_os_string());
            push_args(command, &["-c"]);
            command.push(unit.as_os_str().to_owned());
            push_args(command, &["-o"]);
            command.push(object.as_os_str().to_owned());
        }
    }

    /// The message for a build without a C++ compiler: `defaults` were
    /// tried, or the compiler variable's command failed with `error`.
    fn no_compiler(&self, defaults: &[&str], error: &std::io::Error) -> String {
        let found = if self.compiler_var.is_empty() {
            let mut names = String::new();
            for name in defaults {
                names.push_str(if names.is_empty() { "" } else { ", " });
                names.push_str(name);
            }
            cat(&["none was found (tried ", &names, ")"])
        } else {
            let command = words_text(&self.compiler, " ");
            let error = error.to_string();
            cat(&[&self.compiler_var, " names `", &command, "`, which cannot be run (", &error, ")"])
        };
        let hint = if self.msvc {
            "run the build from a Visual Studio developer prompt, where cl.exe is on PATH, or set"
        } else {
            "install g++ or clang++, or set"
        };
        cat(&[
            "kestrix compiles its derive core from C++ sources and needs a C++20 compiler, but ",
            &found,
            "; ",
            hint,
            " CXX (or ",
            &self.compiler_vars,
            ") to the compiler's command",
        ])
    }
}

/// Prints the first line of a successful compile's output that is not
/// blank and not the unit's name (which cl.exe prints) as a warning:
/// warnings are shown, not hidden.
fn show_warning(text: &str, unit: &Path) {
    let name = unit.file_name().unwrap_or_default().to_string_lossy();
    let mut rest = text;
    while let Some(line) = next_line(&mut rest) {
        let trimmed = trim(line);
        if !trimmed.is_empty() && trimmed != name {
            say(&["warning=", line]);
            return;
        }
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
/// whitespace into `words`; returns that variable's name, empty (and
/// `words` too) when none is set. All of them are watched.
fn tool_var(var: &str, target: &str, kind: &str, words: &mut Vec<OsString>) -> String {
    let mut underscores = cat(&[var, "_"]);
    for c in target.chars() {
        underscores.push(if c == '-' { '_' } else { c });
    }
    let names = [cat(&[var, "_", target]), underscores, cat(&[kind, "_", var]), cat(&[var])];
    let mut found = String::new();
    for name in &names {
        say(&["rerun-if-env-changed=", name]);
        if !words.is_empty() {
            continue;
        }
        let Some(value) = env::var_os(name) else {
            continue;
        };
        let Some(text) = value.to_str() else {
            die(&[name, " is not valid UTF-8"]);
        };
        let mut word = String::new();
        for c in text.chars() {
            if !c.is_whitespace() {
                word.push(c);
            } else if !word.is_empty() {
                words.push(std::mem::take(&mut word).into());
            }
        }
        if !word.is_empty() {
            words.push(word.into());
        }
        if !words.is_empty() {
            found.push_str(name);
        }
    }
    found
}

/// `parts` one after the other.
fn cat(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// Prints the cargo directive `parts`.
fn say(parts: &[&str]) {
    println!("cargo::{}", cat(parts));
}

/// Panics with the message `parts`, as the caller.
#[track_caller]
fn die(parts: &[&str]) -> ! {
    panic!("{}", cat(parts))
}

/// The path as text, as it is displayed.
fn lossy(path: &Path) -> String {
    path.to_string_lossy().into_owned()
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

/// Takes the next line off `rest`, as `str::lines` splits them: at `\n`,
/// a `\r` before it dropped, no line after a final `\n`.
fn next_line<'a>(rest: &mut &'a str) -> Option<&'a str> {
    let text: &'a str = rest;
    if text.is_empty() {
        return None;
    }
    let Some(end) = find(text, "\n") else {
        *rest = "";
        return Some(text);
    };
    *rest = &text[end + 1..];
    let line = &text[..end];
    Some(line.strip_suffix('\r').unwrap_or(line))
}

/// `text` without leading and trailing whitespace, as `str::trim`.
fn trim(text: &str) -> &str {
    let (mut start, mut end, mut at) = (None, 0, 0);
    for c in text.chars() {
        let next = at + c.len_utf8();
        if !c.is_whitespace() {
            if start.is_none() {
                start = Some(at);
            }
            end = next;
        }
        at = next;
    }
    match start {
        Some(start) => &text[start..end],
        None => "",
    }
}

/// `words` joined by `separator`.
fn words_text(words: &[OsString], separator: &str) -> String {
    let mut text = String::new();
    for word in words {
        text.push_str(if text.is_empty() { "" } else { separator });
        text.push_str(&word.to_string_lossy());
    }
    text
}

/// Appends `args` to a command line.
fn push_args(command: &mut Vec<OsString>, args: &[&str]) {
    for arg in args {
        command.push((*arg).into());
    }
}

/// Appends `words` to a command line.
fn push_words(command: &mut Vec<OsString>, words: &[OsString]) {
    for word in words {
        command.push(word.clone());
    }
}

/// The command `words` (the program, then its arguments).
fn program(words: &[OsString]) -> Command {
    let mut command = Command::new(&words[0]);
    command.args(&words[1..]);
    command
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
        Err(e) => die(&["cannot read ", &lossy(list), ": ", &e.to_string()]),
    };
    let mut sources = Vec::new();
    let mut rest = text.as_str();
    while let Some(line) = next_line(&mut rest) {
        let line = trim(line);
        if !line.is_empty() && !line.starts_with('#') {
            sources.push(src_dir.join(line));
        }
    }
    sources
}

/// Writes `count` unity sources `<stem>_<i>.cpp` into `out_dir`, the
/// sources dealt out in list order as runs of about equal size: the list
/// goes layer by layer, so a unit parses the headers of few layers (the
/// syntax sources never read the model's). Returns their paths; a unit
/// that would be empty is left out.
fn write_units(out_dir: &Path, stem: &str, sources: &[PathBuf], count: usize) -> Vec<PathBuf> {
    let mut sizes = Vec::new();
    let mut total = 0;
    for path in sources {
        let size = match fs::metadata(path) {
            Ok(m) => m.len(),
            Err(_) => 0,
        };
        sizes.push(size);
        total += size;
    }
    let mut units: Vec<String> = Vec::new();
    for _ in 0..count {
        units.push(String::new());
    }
    // A source goes to the unit its middle byte falls in.
    let mut before = 0;
    let mut i = 0;
    for (k, path) in sources.iter().enumerate() {
        let middle = before + sizes[k] / 2;
        before += sizes[k];
        while i + 1 < count && middle * count as u64 >= (i as u64 + 1) * total {
            i += 1;
        }
        let unit = &mut units[i];
        unit.push_str("#include \"");
        // Forward slashes: every compiler takes them, and a backslash in an
        // include name is not portable.
        for c in path.to_string_lossy().chars() {
            unit.push(if c == '\\' { '/' } else { c });
        }
        unit.push_str("\"\n");
    }
    let mut paths = Vec::new();
    for (i, text) in units.iter().enumerate() {
        if text.is_empty() {
            continue;
        }
        let path = out_dir.join(cat(&[stem, "_", &i.to_string(), ".cpp"]));
        if let Err(e) = fs::write(&path, text) {
            die(&["cannot write ", &lossy(&path), ": ", &e.to_string()]);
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
    // The start of the bytes not yet added to `path`.
    let mut run = 0;
    for at in 0..bytes.len() {
        if at < run {
            continue; // the space of a `\ `
        }
        let next = if at + 1 < bytes.len() { bytes[at + 1] } else { 0 };
        match bytes[at] {
            b'\\' if next == b' ' => {
                path.push_str(&body[run..at]);
                path.push(' ');
                run = at + 2;
            }
            b'\\' if next == b'\n' || next == b'\r' => {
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
