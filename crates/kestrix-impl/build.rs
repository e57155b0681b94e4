// Builds the C++ derive core into a static library and links it in.
//
// The sources are the ones listed in `core/sources.txt` inside this package
// (the same list the CMake build reads). Most of a small translation unit's
// compile time goes to the standard headers it includes, so the sources are
// compiled as a few unity translation units (each one `#include`s a share
// of the sources), one compiler process each, all at once. cxx_build.rs
// chooses the compiler and its flags for the target (CXX, CXXFLAGS, AR and
// their per-target forms), the archiver and the C++ runtime to link.
//
// The build is rerun only when a file the compiler actually read changes:
// the dependency files it writes list every project header each unit
// included.
//
// The `provide` probe runs here only: its answer also reaches the runtime
// crate's build script, as `links` metadata (DEP_KESTRIX_CORE_<n>_PROVIDE).

include!("probe.rs");
include!("cxx_build.rs");

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("set by cargo"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("set by cargo"));
    let core = manifest.join("core");
    let src_dir = core.join("src");
    let include_dir = core.join("include");

    println!("cargo::rerun-if-changed=build.rs");
    println!("cargo::rerun-if-changed=probe.rs");
    println!("cargo::rerun-if-changed=cxx_build.rs");
    let list = core.join("sources.txt");
    println!("cargo::rerun-if-changed={}", list.display());

    // The compiler probe runs beside the C++ compiles.
    let probe = spawn_provide_probe(&out_dir);
    let cxx = Toolchain::from_env();
    let sources = read_sources(&list, &src_dir);
    let units = write_units(&out_dir, "kestrix_core", &sources, cxx.units);
    cxx.build_library(
        "kestrix_core",
        &units,
        &[&src_dir, &include_dir],
        &[&core],
        &out_dir,
    );

    println!("cargo::rustc-check-cfg=cfg(kestrix_provide)");
    let provide = provide_probe_passed(probe);
    if provide {
        println!("cargo::rustc-cfg=kestrix_provide");
    }
    println!("cargo::metadata=provide={}", u8::from(provide));
}
