// Enables the `provide` forwarding trait when the compiler offers
// `std::error::Request`. The derive crate's build script asks the compiler
// once and hands the answer to this one as `links` metadata, so the derive
// and this crate always agree, and one probe serves both.

fn main() {
    println!("cargo::rerun-if-changed=build.rs");
    println!("cargo::rustc-check-cfg=cfg(kestrix_provide)");
    // DEP_<links>_PROVIDE, where the `links` name of kestrix-impl carries
    // its version (kestrix_core_0_1), so that semver-incompatible versions
    // can share a build; only the direct dependency's metadata is set.
    let mut provide = None;
    for (name, value) in std::env::vars_os() {
        let Some(name) = name.to_str() else { continue };
        if name.starts_with("DEP_KESTRIX_CORE") && name.ends_with("_PROVIDE") {
            provide = Some(value == "1");
        }
    }
    match provide {
        Some(true) => println!("cargo::rustc-cfg=kestrix_provide"),
        Some(false) => {}
        None => println!(
            "cargo::warning=kestrix-impl passed no `provide` metadata; building without \
             `provide` support (pass `--cfg kestrix_provide` where kestrix-impl has it)"
        ),
    }
}
