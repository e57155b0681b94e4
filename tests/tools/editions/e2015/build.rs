// On a compiler with `std::error::Request` the derive emits `provide`
// methods, which need the feature gate in this crate; the same probe as
// the derive's own tells it when to enable the gate.

include!("../../../../crates/kestrix-impl/probe.rs");

fn main() {
    println!("cargo::rerun-if-changed=build.rs");
    println!("cargo::rerun-if-changed=../../../../crates/kestrix-impl/probe.rs");
    println!("cargo::rustc-check-cfg=cfg(kestrix_provide)");
    let out_dir = std::path::PathBuf::from(
        std::env::var_os("OUT_DIR").expect("OUT_DIR is set by cargo"),
    );
    if probe_provide(&out_dir) {
        println!("cargo::rustc-cfg=kestrix_provide");
    }
}
