// Enables the `provide` forwarding trait when the compiler offers
// `std::error::Request` (see the probe shared with `kestrix-impl`).

include!("../kestrix-impl/probe.rs");

fn main() {
    println!("cargo::rerun-if-changed=build.rs");
    println!("cargo::rerun-if-changed=../kestrix-impl/probe.rs");
    println!("cargo::rustc-check-cfg=cfg(kestrix_provide)");
    let out_dir =
        std::path::PathBuf::from(std::env::var_os("OUT_DIR").expect("OUT_DIR is set by cargo"));
    if probe_provide(&out_dir) {
        println!("cargo::rustc-cfg=kestrix_provide");
    }
}
