// Builds the C++ program kestrix-expand into a static library for main.rs:
// the core's sources (crates/kestrix-impl/core/sources.txt, the list the
// derive and CMake build too), the lexer and diagnostics that CMake's
// `kestrix_lex` library adds for text input, and the program itself. The
// compiler is chosen and run as for the derive (crates/kestrix-impl/cxx_build.rs).

include!("../crates/kestrix-impl/cxx_build.rs");

/// The sources of `CMake`'s `kestrix_lex`, below the core's `src/`.
const LEXER_SOURCES: [&str; 3] = ["syntax/lexer.cpp", "syntax/diagnostic.cpp", "syntax/readable.cpp"];

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("set by cargo"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("set by cargo"));
    let root = manifest.parent().expect("cli/ is inside the repository");
    let core = root.join("crates/kestrix-impl/core");
    let src_dir = core.join("src");
    let include_dir = core.join("include");
    let list = core.join("sources.txt");

    println!("cargo::rerun-if-changed=build.rs");
    println!("cargo::rerun-if-changed=../crates/kestrix-impl/cxx_build.rs");
    println!("cargo::rerun-if-changed={}", list.display());

    let cxx = Toolchain::from_env();
    let mut sources = read_sources(&list, &src_dir);
    for source in LEXER_SOURCES {
        sources.push(src_dir.join(source));
    }
    let mut units = write_units(&out_dir, "kestrix_cli", &sources, cxx.units);
    // The program's own files keep their own translation units.
    units.push(manifest.join("kestrix_expand.cpp"));
    units.push(manifest.join("cargo_main.cpp"));
    cxx.build_library(
        "kestrix_cli",
        &units,
        &[&src_dir, &include_dir],
        &[&core, &manifest],
        &out_dir,
    );
}
